#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <random>

namespace bench
{

inline constexpr double RATE = 48000.0;
inline constexpr int BLOCK = 512;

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
inline constexpr int WARM_BLOCKS = 200;

// Seconds of audio per second of CPU time, one core.
inline void realTimeFactor (benchmark::State& state)
{
    state.counters["xRT"] = benchmark::Counter ((double) state.iterations() * BLOCK / RATE, benchmark::Counter::kIsRate);
}

} // namespace bench
