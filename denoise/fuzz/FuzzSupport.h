#pragma once

// Shared by the product's fuzz targets: JUCE brought up once, a test sound and audio checks.

#include <FuzzCheck.h>
#include <engine/SafeJson.h>
#include <engine/StrictUtf8.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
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

/** The same few blocks every time: seeded noise at about -20 dBFS under a 440 Hz tone. */
inline const juce::AudioBuffer<float>& testSound (int samples)
{
    static const auto sound = [samples]
    {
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
    const auto& sound = testSound (blockSize * blocks);
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, sound, ch, b * blockSize, blockSize);
        processor.processBlock (io, midi);
        ORVEL_FUZZ_CHECK (allFinite (io));
    }
}

} // namespace orvel::fuzz
