#pragma once

// Shared by the product's fuzz targets: JUCE brought up once, a test sound and audio checks.

#include <FuzzCheck.h>
#include <engine/SafeJson.h>
#include <engine/StrictUtf8.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvel::fuzz
{

/** The input as text, as the product's boundaries let it through: only well-formed UTF-8 (the web view
    channel and the state blob refuse anything else, see isStrictUtf8). */
inline std::optional<juce::String> utf8 (const uint8_t* data, size_t size)
{
    const auto bytes = (int) std::min (size, (size_t) 1 << 20);
    if (! orvel::isStrictUtf8 ((const char*) data, (size_t) bytes))
        return std::nullopt;
    return juce::String::fromUTF8 ((const char*) data, bytes);
}

/** JUCE's message manager, for the whole run. Never shut down: at exit JUCE's own statics may already be
    gone before a static initialiser's destructor would run. */
inline void startJuce()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

/** Delivers what the code under test posted to the message thread, so that nothing piles up. */
inline void deliverMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Seeded noise at about -20 dBFS under a 440 Hz tone, two seconds of it. Long, not the same few blocks
    each time: a sound that repeats every hop has energy in every fourth bin only, a comb whose every
    tooth the adaptive floor's peak limit lowers, pass after pass (most of each execution under ASan). */
inline const juce::AudioBuffer<float>& testSound()
{
    static const auto sound = []
    {
        constexpr int samples = 96000;
        juce::AudioBuffer<float> b (2, samples);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, noise (random) + 0.2f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * i / 48000.0));
        return b;
    }();
    return sound;
}

/** Fills io (two channels) with the test sound's next io.getNumSamples() samples, going round at its end. */
inline void nextTestBlock (juce::AudioBuffer<float>& io)
{
    static int position = 0;
    const auto& sound = testSound();
    const int n = io.getNumSamples();
    if (position + n > sound.getNumSamples())
        position = 0;
    for (int ch = 0; ch < 2; ++ch)
        io.copyFrom (ch, 0, sound, ch, position, n);
    position += n;
}

/** The same characters, compared as bytes (a state text is some 15 kB; juce::String's own comparison
    goes character by character through code instrumented for the fuzzer). */
inline bool sameText (const juce::String& a, const juce::String& b)
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

/** Every number in a value, through its arrays and objects, is finite (what the face's JSON can carry). */
inline bool allNumbersFinite (const juce::var& value)
{
    if (value.isDouble())
        return std::isfinite ((double) value);
    if (const auto* items = value.getArray())
        return std::all_of (items->begin(), items->end(), [] (const juce::var& v) { return allNumbersFinite (v); });
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (! allNumbersFinite (property.value))
                return false;
    return true;
}

/** Runs `blocks` blocks of the test sound through a processor's processBlock and checks the output stays finite. */
template <typename Processor>
void processTestSound (Processor& processor, int blockSize, int blocks)
{
    juce::AudioBuffer<float> io (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        nextTestBlock (io);
        processor.processBlock (io, midi);
        ORVEL_FUZZ_CHECK (allFinite (io));
    }
}

} // namespace orvel::fuzz
