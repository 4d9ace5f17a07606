/*
 * Lines the input up with the engine's output and blends the two, one block at a time. After
 * prepare, capture has to run while the buffer still holds the input, and mix once it holds the
 * engine's output, with the same sample count, because mix reads what capture left in dry.
 * delayPos and bypassMix carry over between blocks, so the delay and a glide run on across block
 * edges.
 */
#include "DryLine.h"
#include "../engine/OrvelEngine.h"
#include "../fx/Wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel
{

namespace
{

inline float finiteOrZero (float x) noexcept
{
    // An exponent with every bit set marks infinity or NaN. Testing the bits as an integer still
    // works where the compiler is told to assume finite maths.
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x;
}

void copyClean (const float* in, float* dest, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        dest[i] = finiteOrZero (in[i]);
}

// Only the engine's sample is checked here, since capture has already cleaned the dry one.
inline float crossfaded (float mix, float drySample, float sample) noexcept
{
    return mix * drySample + (1.0f - mix) * finiteOrZero (sample);
}

ORVEL_WIDE void crossfade (const float* __restrict drySamples, float* __restrict out, int count, float mix) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = crossfaded (mix, drySamples[i], out[i]);
}

struct Meter
{
    double squares = 0.0;
    float peak = 0.0f;
};

using Lanes = float __attribute__ ((vector_size (8 * sizeof (float))));

/** Adds the block's squares and largest |x| to the meter, eight lanes at a time (the figures only feed a
    meter, so their summing order is free). */
ORVEL_WIDE void measure (const float* __restrict x, int count, Meter& meter) noexcept
{
    constexpr int lanes = 8;
    // Whole groups of eight go through the lanes and the rest one by one: 20 samples make two
    // groups and four single steps.
    Lanes squares = {}, peaks = {};
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        Lanes v;
        // Copied rather than cast, as x need not be aligned for a vector.
        std::memcpy (&v, x + i, sizeof v);
        const Lanes size = v < 0.0f ? -v : v;
        squares += v * v;
        peaks = size > peaks ? size : peaks;
    }
    float sum = 0.0f, peak = 0.0f;
    for (int lane = 0; lane < lanes; ++lane)
    {
        sum += squares[lane];
        peak = peaks[lane] > peak ? peaks[lane] : peak;
    }
    for (; i < count; ++i)
    {
        const float size = std::abs (x[i]);
        sum += x[i] * x[i];
        peak = size > peak ? size : peak;
    }
    // Added to, not replaced, so one Meter can gather several channels.
    meter.squares += sum;
    meter.peak = peak > meter.peak ? peak : meter.peak;
}

} // namespace

void DryLine::prepare (double sampleRate, int maxBlockSize, int latencySamples, bool bypassed)
{
    if (dry.getNumChannels() != 2 || dry.getNumSamples() != maxBlockSize)
        dry.setSize (2, maxBlockSize);
    // Starts at the end position, so playback begins without a glide.
    bypassMix = bypassed ? 1.0f : 0.0f;
    bypassStep = 1.0f / ((float) sampleRate * (float) glideSeconds);
    // The extra sample keeps the line non-empty at zero latency; capture then copies straight
    // through.
    delay.setSize (2, juce::jmax (0, latencySamples) + 1);
    // The first latencySamples outputs read these zeros.
    delay.clear();
    delayPos = 0;
}

void DryLine::capture (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const int lineLength = delay.getNumSamples();   // latency + 1
    const int span = lineLength - 1;                // the positions in use: the delay in samples
    const int channels = juce::jmin (numChannels, 2);

    if (dry.getNumSamples() < numSamples)            // a host that breaks its promised block size
        dry.setSize (2, numSamples, false, false, true);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        float* out = dry.getWritePointer (ch);

        if (span <= 0)
        {
            copyClean (in, out, numSamples);
            continue;
        }

        // Runs up to the line's end: each position is read out, then refilled with the new input.
        float* line = delay.getWritePointer (ch);
        // With a delay of 3 and 5 samples from position 0, the first run puts out 3 old samples
        // and stores inputs 0 to 2; the second puts out inputs 0 and 1 and stores 3 and 4, ending
        // at position 2.
        for (int done = 0, pos = delayPos; done < numSamples;)
        {
            const int run = juce::jmin (numSamples - done, span - pos);
            std::copy (line + pos, line + pos + run, out + done);
            copyClean (in + done, line + pos, run);
            done += run;
            pos = pos + run == span ? 0 : pos + run;
        }
    }

    // Moved once, after the loop, so both channels start from the same position. The guard also
    // keeps the modulo from dividing by zero.
    if (span > 0)
        delayPos = (int) (((int64_t) delayPos + numSamples) % span);
}

DryLine::Levels DryLine::mix (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float target) noexcept
{
    const int channels = juce::jmin (numChannels, 2);
    float* const outs[] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* const drys[] = { dry.getReadPointer (0), dry.getReadPointer (1) };

    // While gliding, the mix moves every sample; once at the target it stays there for the block.
    int i = 0;
    for (; i < numSamples && bypassMix != target; ++i)
    {
        // Clamping to the target makes the mix land on it exactly, which the loop's != test relies
        // on.
        bypassMix = bypassMix < target ? juce::jmin (bypassMix + bypassStep, target)
                                       : juce::jmax (bypassMix - bypassStep, target);
        for (int ch = 0; ch < channels; ++ch)
            outs[ch][i] = crossfaded (bypassMix, drys[ch][i], outs[ch][i]);
    }
    Meter meter;
    for (int ch = 0; ch < channels; ++ch)
    {
        // Handles what the glide left over, possibly nothing; the meter then covers the whole
        // block, glide included.
        crossfade (drys[ch] + i, outs[ch] + i, numSamples - i, bypassMix);
        measure (outs[ch], numSamples, meter);
    }
    return { meter.peak, (float) std::sqrt (meter.squares / ((double) channels * numSamples)) };
}

} // namespace orvel
