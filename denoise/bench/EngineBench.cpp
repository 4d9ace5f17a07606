#include "Engine.h"
#include "Settings.h"

#include <OrvelShell.h>

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace
{

constexpr double RATE = 48000.0;
constexpr int BLOCK = 512;

// Hands out successive blocks of steady stereo noise with a click now and then; the signal is long
// enough that no window sees a repeat.
class Feeder
{
public:
    Feeder() : signal (2, (int) RATE * 4), io (2, BLOCK)
    {
        std::mt19937 rng (7);
        std::normal_distribution<float> g (0.0f, 0.02f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (ch, i, g (rng) + (i % 4801 == 0 ? 0.5f : 0.0f));
    }

    // The next block, in io; copying it costs well under 1 % of processing it.
    juce::AudioBuffer<float>& next()
    {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, signal, ch, at, BLOCK);
        at = (at + BLOCK) % (signal.getNumSamples() - BLOCK);
        return io;
    }

private:
    juce::AudioBuffer<float> signal, io;
    int at = 0;
};

// Blocks processed before timing starts, so the noise tracker has warmed up.
constexpr int WARM_BLOCKS = 200;

// Seconds of audio per second of CPU time, one core.
void realTimeFactor (benchmark::State& state)
{
    state.counters["xRT"] = benchmark::Counter ((double) state.iterations() * BLOCK / RATE, benchmark::Counter::kIsRate);
}

// The denoiser alone (the effect frame around its run), Adaptive mode, one quality.
void engineProcess (benchmark::State& state)
{
    denoise::Engine engine;
    auto block = fxp::defaults();
    block[fxp::MODE] = 1.0f;
    block[fxp::QUALITY] = (float) state.range (0);
    engine.prepare (RATE, BLOCK, 2);
    engine.latencyHint (block.data());

    Feeder feed;
    orvel::HostInfo host;
    for (int i = 0; i < WARM_BLOCKS; ++i)
        engine.process (feed.next(), block.data(), host);
    for (auto _ : state)
    {
        engine.process (feed.next(), block.data(), host);
        benchmark::ClobberMemory();
    }
    realTimeFactor (state);
    state.SetLabel (std::array<const char*, 3> { "Fast", "Balanced", "Fine" }[(size_t) state.range (0)]);
}

// The whole product path a host runs: the shell's processBlock with the Lite engine over the denoiser.
void productProcessBlock (benchmark::State& state)
{
    orvel::ShellProcessor proc;
    proc.prepareToPlay (RATE, BLOCK);
    Feeder feed;
    juce::MidiBuffer midi;
    for (int i = 0; i < WARM_BLOCKS; ++i)
        proc.processBlock (feed.next(), midi);
    for (auto _ : state)
    {
        proc.processBlock (feed.next(), midi);
        benchmark::ClobberMemory();
    }
    realTimeFactor (state);
    state.SetLabel ("Lite, Balanced");
}

} // namespace

BENCHMARK (engineProcess)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (productProcessBlock)->Unit (benchmark::kMicrosecond);
