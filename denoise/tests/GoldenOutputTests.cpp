#include "EngineHarness.h"

#include <OrvelShell.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace denoise::test;

namespace
{

/** FNV-1a over the bits of every value fed in. */
struct Fnv
{
    std::uint64_t h = 0xcbf29ce484222325ull;

    void bytes (const void* data, size_t count)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < count; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
    }
    void add (float v) { bytes (&v, sizeof v); }
    void add (double v) { bytes (&v, sizeof v); }
};

enum class Noise { adaptive, givenProfile, learnedFirst };

struct Case
{
    const char* name;
    double fs;
    int channels;
    float quality;
    Noise noise;
    bool listen;
    float qualityLater;   // QUALITY after the mid-run change (a window switch when it differs)
    int block;            // host block size, samples
    std::uint64_t expected;
};

/** Noise throughout, two tones in the second quarter, digital silence, a click, and a quieter tail. */
Stereo testSignal (double fs, unsigned seed)
{
    const auto length = (size_t) (3.0 * fs);
    auto s = noise (length, 0.05f, seed);
    std::mt19937 random (seed + 100);
    const double f1 = 300.0 + (double) (random() % 400), f2 = 2000.0 + (double) (random() % 3000);
    for (size_t i = length / 4; i < length / 2; ++i)
    {
        const double t = (double) i / fs;
        s.l[i] += (float) (0.3 * std::sin (2.0 * pi * f1 * t) + 0.1 * std::sin (2.0 * pi * f2 * t));
        s.r[i] += (float) (0.2 * std::sin (2.0 * pi * f1 * t + 0.5));
    }
    const auto silenceFrom = (size_t) (1.6 * fs), silenceTo = (size_t) (1.9 * fs);
    std::fill (s.l.begin() + (long) silenceFrom, s.l.begin() + (long) silenceTo, 0.0f);
    std::fill (s.r.begin() + (long) silenceFrom, s.r.begin() + (long) silenceTo, 0.0f);
    const auto click = (size_t) (2.2 * fs);
    s.l[click] = 0.9f;
    s.r[click + 1] = -0.8f;
    for (size_t i = (size_t) (2.5 * fs); i < length; ++i)
    {
        s.l[i] *= 0.25f;
        s.r[i] *= 0.25f;
    }
    return s;
}

/** A profile with a slope and a ripple, near the level of testSignal's noise. */
std::vector<float> testProfile()
{
    std::vector<float> db ((size_t) denoise::PROFILE_POINTS);
    for (int i = 0; i < denoise::PROFILE_POINTS; ++i)
        db[(size_t) i] = (float) std::round (100.0 * (-32.0 - 6.0 * i / 2048.0 + 2.0 * std::sin (i * 0.013))) / 100.0f;
    return db;
}

void hashReport (Fnv& fnv, denoise::Engine& engine)
{
    juce::DynamicObject::Ptr data (new juce::DynamicObject());
    engine.report (*data);
    fnv.add ((double) data->getProperty ("reduction"));
    for (const char* key : { "sIn", "sOut", "sNoise", "sGain" })
        if (const auto* values = data->getProperty (key).getArray())
            for (const auto& v : *values)
                fnv.add ((double) v);
}

std::uint64_t runEngine (const Case& c)
{
    auto in = testSignal (c.fs, (unsigned) (c.fs + c.quality * 10 + c.channels));
    auto settings = fxp::defaults();
    settings[fxp::QUALITY] = c.quality;
    settings[fxp::MODE] = c.noise == Noise::adaptive ? 1.0f : 0.0f;
    settings[fxp::SMOOTHING] = 60.0f;
    settings[fxp::TILT] = 30.0f;

    denoise::Engine engine;
    engine.prepare (c.fs, c.block, c.channels);
    engine.latencyHint (settings.data());
    if (c.noise == Noise::givenProfile)
        engine.giveProfile (testProfile().data(), 44100.0);

    auto say = [&] (const char* key, bool on) {
        auto* msg = new juce::DynamicObject();
        msg->setProperty ("type", "set");
        msg->setProperty ("k", key);
        msg->setProperty ("v", on);
        engine.message (juce::var (msg));
    };

    Fnv fnv;
    const size_t length = in.size();
    int blocks = 0;
    for (size_t at = 0; at < length; at += (size_t) c.block, ++blocks)
    {
        if (c.noise == Noise::learnedFirst && at == 0)
            say ("learn", true);
        if (c.noise == Noise::learnedFirst && at >= (size_t) (0.8 * c.fs) && at < (size_t) (0.8 * c.fs) + (size_t) c.block)
            say ("learn", false);
        if (c.listen && at >= (size_t) (1.0 * c.fs) && at < (size_t) (1.0 * c.fs) + (size_t) c.block)
            say ("listen", true);
        if (c.listen && at >= (size_t) (2.0 * c.fs) && at < (size_t) (2.0 * c.fs) + (size_t) c.block)
            say ("listen", false);
        if (at >= length / 2 && at < length / 2 + (size_t) c.block)
        {
            settings[fxp::REDUCTION] = 30.0f;
            settings[fxp::THRESHOLD] = 4.5f;
            settings[fxp::SMOOTHING] = c.listen ? 0.0f : 85.0f;
            settings[fxp::RELEASE] = c.listen ? 0.0f : 250.0f;
            settings[fxp::TILT] = -55.0f;
            settings[fxp::QUALITY] = c.qualityLater;
            settings[fxp::OUT] = -3.0f;
        }

        const int n = (int) std::min ((size_t) c.block, length - at);
        float* channels[] = { in.l.data() + at, in.r.data() + at };
        juce::AudioBuffer<float> buffer (channels, c.channels, n);
        engine.process (buffer, settings.data(), orvel::HostInfo());
        if (blocks % 7 == 0)
        {
            engine.idle (settings.data());
            hashReport (fnv, engine);
        }
    }
    for (size_t i = 0; i < length; ++i)
        fnv.add (in.l[i]);
    if (c.channels == 2)
        for (size_t i = 0; i < length; ++i)
            fnv.add (in.r[i]);
    return fnv.h;
}

/** The product path: the shell's processBlock with the Lite engine over the denoiser. */
std::uint64_t runProduct (double fs, int block)
{
    auto in = testSignal (fs, 77);
    orvel::ShellProcessor proc;
    proc.prepareToPlay (fs, block);
    juce::MidiBuffer midi;
    for (size_t at = 0; at < in.size(); at += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, in.size() - at);
        float* channels[] = { in.l.data() + at, in.r.data() + at };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        proc.processBlock (buffer, midi);
    }
    Fnv fnv;
    for (size_t i = 0; i < in.size(); ++i)
    {
        fnv.add (in.l[i]);
        fnv.add (in.r[i]);
    }
    return fnv.h;
}

bool printing()
{
    return std::getenv ("DENOISE_PRINT_GOLDEN") != nullptr;
}

void check (const char* name, std::uint64_t got, std::uint64_t expected)
{
    if (printing())
        std::printf ("%s 0x%016llxull\n", name, (unsigned long long) got);
    else
        EXPECT_EQ (got, expected) << name;
}

} // namespace

// Pins every output bit and every reported band value of the current arithmetic, which a browser twin
// must match sample for sample; speed work must leave these hashes alone.
// To regenerate after an intended change of the arithmetic: DENOISE_PRINT_GOLDEN=1 ./denoise_tests
// --gtest_filter='GoldenOutput.*' and copy the printed values into the tables below.
TEST (GoldenOutput, OutputIsBitIdenticalToTheReference)
{
    const Case cases[] = {
        { "48k stereo Balanced adaptive", 48000.0, 2, 1.0f, Noise::adaptive, false, 1.0f, 512, 0xdf5b312bec25f55aull },
        { "48k stereo Fast adaptive listen", 48000.0, 2, 0.0f, Noise::adaptive, true, 0.0f, 512, 0xd528e58f4a839eecull },
        { "48k stereo Fine profile", 48000.0, 2, 2.0f, Noise::givenProfile, false, 2.0f, 480, 0x2b7eca1e94168615ull },
        { "48k mono Balanced profile to Fast", 48000.0, 1, 1.0f, Noise::givenProfile, false, 0.0f, 256, 0xa0caf570a08353a6ull },
        { "48k stereo Fast learned to Fine", 48000.0, 2, 0.0f, Noise::learnedFirst, true, 2.0f, 512, 0xe9a34958bf4cbef2ull },
        { "44.1k stereo Balanced learned", 44100.0, 2, 1.0f, Noise::learnedFirst, false, 1.0f, 441, 0x0d5598e8d594fd44ull },
        { "44.1k mono Fast adaptive listen", 44100.0, 1, 0.0f, Noise::adaptive, true, 0.0f, 1024, 0x40595b0c5773603full },
        { "44.1k stereo Fine adaptive to Balanced", 44100.0, 2, 2.0f, Noise::adaptive, false, 1.0f, 128, 0x020b73f785c28f9cull },
        { "44.1k stereo Balanced profile listen", 44100.0, 2, 1.0f, Noise::givenProfile, true, 1.0f, 333, 0xa9c81b8a258ce5b2ull },
    };
    for (const auto& c : cases)
        check (c.name, runEngine (c), c.expected);

    check ("product 48k", runProduct (48000.0, 512), 0x16f39c50dfb3dd37ull);
    check ("product 44.1k", runProduct (44100.0, 300), 0x93b5f28afd09fda0ull);
}
