/*
 * Builds seeded stereo test signals, runs them through a real engine and measures what comes out.
 * A signal made by noise and addSine goes through Rig, which cuts it into host blocks and
 * overwrites it with the engine's output, ready for rms or sineAmplitude. The engine lives as long
 * as its Rig, so earlier signals and switches can affect later results; a test that needs a fresh
 * start needs a new Rig.
 */
#pragma once

#include <Engine.h>
#include <Settings.h>

#include <cmath>
#include <random>
#include <vector>

namespace denoise::test
{

constexpr double pi = 3.141592653589793;

/** A stereo signal, one vector per channel. */
struct Stereo
{
    std::vector<float> l, r;
    size_t size() const { return l.size(); }
};

/** Seeded white noise, uniform within +-amplitude, independent on the two channels. */
inline Stereo noise (size_t samples, float amplitude, unsigned seed = 1)
{
    std::mt19937 random (seed);
    // The 32-bit draw, 0 to 4294967295, divided by 2147483647.5 spans 0 to 2, hence -1 to 1 after
    // the subtraction.
    auto next = [&] { return amplitude * (float) ((double) random() / 2147483647.5 - 1.0); };
    Stereo s;
    s.l.resize (samples);
    s.r.resize (samples);
    for (size_t i = 0; i < samples; ++i)
    {
        s.l[i] = next();
        s.r[i] = next();
    }
    return s;
}

inline void addSine (Stereo& s, double hz, double amplitude, double fs)
{
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto v = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / fs));
        s.l[i] += v;
        s.r[i] += v;
    }
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

/** Amplitude of a sine of hz in x[from, to), by correlation. */
inline double sineAmplitude (const std::vector<float>& x, size_t from, size_t to, double hz, double fs)
{
    double c = 0.0, s = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        c += x[i] * std::cos (2.0 * pi * hz * (double) i / fs);
        s += x[i] * std::sin (2.0 * pi * hz * (double) i / fs);
    }
    // The root is amplitude * n / 2 whatever the phase, exact only over whole cycles: 480 samples
    // of 1000 Hz at 48 kHz hold ten.
    return 2.0 * std::sqrt (c * c + s * s) / (double) (to - from);
}

/** The engine with its ten settings, fed in host blocks. */
struct Rig
{
    explicit Rig (double rate = 48000.0, int blockSize = 512) : fs (rate), block (blockSize)
    {
        settings = fxp::defaults();
        engine.prepare (fs, block, 2);
    }

    // Takes effect at the next block, since process hands over the settings each time.
    void set (int position, float value) { settings[(size_t) position] = value; }

    void say (const juce::String& key, bool on)
    {
        auto* msg = new juce::DynamicObject();
        msg->setProperty ("type", "set");
        msg->setProperty ("k", key);
        msg->setProperty ("v", on);
        engine.message (juce::var (msg));
    }

    /** Processes the signal in place, block by block. */
    void process (Stereo& s)
    {
        for (size_t at = 0; at < s.size(); at += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, s.size() - at);
            float* channels[] = { s.l.data() + at, s.r.data() + at };
            // The buffer refers to the vectors' own samples, so the engine writes straight into
            // the signal. With 1000 samples and blocks of 512, the last block has 488.
            juce::AudioBuffer<float> buffer (channels, 2, n);
            engine.process (buffer, settings.data(), orvel::HostInfo());
        }
    }

    Stereo processed (Stereo s)
    {
        process (s);
        return s;
    }

    juce::DynamicObject::Ptr report()
    {
        juce::DynamicObject::Ptr data (new juce::DynamicObject());
        engine.report (*data);
        return data;
    }

    double fs;
    int block;
    std::vector<float> settings;
    Engine engine;
};

} // namespace denoise::test
