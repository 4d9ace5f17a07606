#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel
{

/** The shell's own bypass: the cleaned input delayed by the engine's latency, and a crossfade from the
    engine's output to it that glides over glideSeconds. Also measures what leaves. Up to two channels.
    Plain audio code: the processor and the offline renderer run the very same path. */
class DryLine
{
public:
    struct Levels
    {
        float peak = 0.0f;   // largest |out| of the block
        float rms = 0.0f;    // over every channel of the block
    };

    /** Sizes the buffers (allocates): before audio runs. */
    void prepare (double sampleRate, int maxBlockSize, int latencySamples, bool bypassed);

    /** Keeps this block's input (non-finite samples read as 0) and puts the delayed input aside for mix. */
    void capture (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

    /** Crossfades the engine's output in buffer (non-finite samples read as 0) towards the delayed
        input: target 0 keeps the processed sound, 1 gives the dry one. */
    Levels mix (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float target) noexcept;

private:
    juce::AudioBuffer<float> dry, delay;
    int delayPos = 0;
    float bypassMix = 0.0f;     // 0 processed ... 1 dry
    float bypassStep = 0.001f;  // per sample
};

} // namespace orvel
