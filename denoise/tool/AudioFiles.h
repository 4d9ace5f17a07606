#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace denoise
{

/** A whole sound file in memory and what is needed to write it back the same way. */
struct Sound
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 48000.0;
    int bitsPerSample = 24;
    bool aiff = false;   // the file is AIFF (else WAV)
};

/** Reads a WAV or AIFF file of one or two channels. On failure returns false and a one-line reason. */
bool readSound (const juce::File& file, Sound& sound, juce::String& error);

/** Writes WAV (or AIFF when sound.aiff) into a temporary file beside `file` and renames it over `file`
    only when complete, so a failure never leaves a partial file nor harms an existing one.
    bitsPerSample 32 means 32-bit float and needs WAV. On failure returns false and a one-line reason. */
bool writeSoundAtomically (const juce::File& file, const Sound& sound, juce::String& error);

/** True when the extension names AIFF (.aif, .aiff), false for anything else. */
bool isAiffName (const juce::File& file);

} // namespace denoise
