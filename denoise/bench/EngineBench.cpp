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

// Steady noise with a click now and then, stereo, long enough that the signal never repeats in a window.
juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> signal (2, (int) RATE * 4);
    std::mt19937 rng (7);
    std::normal_distribution<float> g (0.0f, 0.02f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (ch, i, g (rng) + (i % 4801 == 0 ? 0.5f : 0.0f));
    return signal;
}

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

    const auto signal = testSignal();
    juce::AudioBuffer<float> io (2, BLOCK);
    orvel::HostInfo host;
    int at = 0;
    auto next = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, signal, ch, at, BLOCK);
        at = (at + BLOCK) % (signal.getNumSamples() - BLOCK);
    };
    for (int i = 0; i < 200; ++i)   // warm the tracker up
    {
        next();
        engine.process (io, block.data(), host);
    }
    for (auto _ : state)
    {
        next();   // copying one block costs well under 1 % of processing it
        engine.process (io, block.data(), host);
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
    const auto signal = testSignal();
    juce::AudioBuffer<float> io (2, BLOCK);
    juce::MidiBuffer midi;
    int at = 0;
    auto next = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, signal, ch, at, BLOCK);
        at = (at + BLOCK) % (signal.getNumSamples() - BLOCK);
    };
    for (int i = 0; i < 200; ++i)
    {
        next();
        proc.processBlock (io, midi);
    }
    for (auto _ : state)
    {
        next();   // copying one block costs well under 1 % of processing it
        proc.processBlock (io, midi);
        benchmark::ClobberMemory();
    }
    realTimeFactor (state);
    state.SetLabel ("Lite, Balanced");
}

} // namespace

BENCHMARK (engineProcess)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (productProcessBlock)->Unit (benchmark::kMicrosecond);
