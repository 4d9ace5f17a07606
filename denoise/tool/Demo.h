#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace denoise
{

/** Adds mostly-pink hiss at levelDb (dB RMS over the buffer) to every channel; each channel has its own
    seeded generator (31 for the left, 132 for the right, 31 + 101 c beyond), so the result never varies. */
void addHiss (juce::AudioBuffer<float>& buffer, double levelDb);

/** The built-in demo: 12 s of stereo bells (two seconds of hiss alone first, a linear fade over the last
    half second) in tape hiss at -40 dB RMS, at the given sample rate. Deterministic. */
juce::AudioBuffer<float> bellsInHiss (double sampleRate);

} // namespace denoise
