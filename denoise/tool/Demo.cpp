/*
 * Synthesises a repeatable stereo test sound without any input file. bellsInHiss starts from a
 * cleared buffer, lets partial add decaying sines to it, fades the end and finally calls addHiss.
 * Each step adds to or scales what is already there, so their order matters. The noise comes from
 * fixed seeds, so it does not change between runs.
 */
#include "Demo.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace denoise
{

namespace
{

constexpr double PI = 3.141592653589793;

// Mulberry32: uniform in 0 ... 1, the same sequence as the page's generator.
class Mulberry32
{
public:
    explicit Mulberry32 (uint32_t seed) : a (seed) {}

    double next()
    {
        // The mixing relies on unsigned arithmetic wrapping at 32 bits; a signed or wider type
        // would give another sequence. The final division keeps the result below 1.
        a += 0x6D2B79F5u;
        uint32_t t = (a ^ (a >> 15)) * (1u | a);
        t = (t + ((t ^ (t >> 7)) * (61u | t))) ^ t;
        return (double) (t ^ (t >> 14)) / 4294967296.0;
    }

private:
    uint32_t a;
};

// A decaying sine from a two-pole resonator, added from start (seconds) for min(8 tau, the rest).
void partial (juce::AudioBuffer<float>& buffer, double rate, double start, double f, double a, double tau, double pan)
{
    // Leaves out what would come close to or pass half the sample rate and alias: at 8000 Hz the
    // limit is 3600 Hz, so 880 * 5.4 = 4752 Hz is dropped.
    if (f > 0.45 * rate)
        return;
    // r is the decay per sample, reaching 1/e after tau seconds; c and rr are the recurrence's
    // coefficients, which spare a sine and an exponential per sample.
    const double w = 2 * PI * f / rate, r = std::exp (-1 / (tau * rate)), c = 2 * r * std::cos (w), rr = r * r;
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int length = buffer.getNumSamples();
    const int i0 = (int) std::round (start * rate);
    // After 8 tau the level is down by about 69 dB. The second limit keeps the writes inside the
    // buffer; a start past its end makes n negative and the loop does nothing.
    const int n = std::min ((int) std::round (8 * tau * rate), length - i0);
    // With these starting values sample i is a * r^i * sin ((i + 1) * w).
    double y = a * std::sin (w), prev = 0;
    for (int i = 0; i < n; ++i)
    {
        // A pan of 0.2 gives gains of 0.8 left and 1.2 right.
        left[i0 + i] = (float) (left[i0 + i] + y * (1 - pan));
        right[i0 + i] = (float) (right[i0 + i] + y * (1 + pan));
        const double next = c * y - rr * prev;
        prev = y;
        y = next;
    }
}

} // namespace

void addHiss (juce::AudioBuffer<float>& buffer, double levelDb)
{
    const int length = buffer.getNumSamples();
    std::vector<float> h ((size_t) length);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const uint32_t seeds[] { 31u, 132u };
        Mulberry32 rnd (ch < 2 ? seeds[ch] : (uint32_t) (31 + 101 * ch));
        double b0 = 0, b1 = 0, b2 = 0, sum = 0;
        for (int i = 0; i < length; ++i)
        {
            const double w = rnd.next() * 2 - 1;
            // Three one-pole low-passes with staggered corners add up to a roughly pink slope; the
            // plain w terms below lift the top end.
            b0 = 0.99765 * b0 + 0.099046 * w;
            b1 = 0.963 * b1 + 0.2965164 * w;
            b2 = 0.57 * b2 + 1.0526913 * w;
            h[(size_t) i] = (float) (0.7 * (b0 + b1 + b2 + 0.1848 * w) + 0.6 * w);
            sum += (double) h[(size_t) i] * h[(size_t) i];
        }
        const double meanSquare = sum / length;
        // Scales the measured RMS to the asked level: -40 dB is 0.01, so an RMS of 2 gives k =
        // 0.005. The tests avoid dividing by zero for silent noise and for an empty buffer.
        const double k = length > 0 ? std::pow (10.0, levelDb / 20) / std::sqrt (meanSquare > 0 ? meanSquare : 1.0) : 0.0;
        float* out = buffer.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
            out[i] = (float) (out[i] + h[(size_t) i] * k);
    }
}

juce::AudioBuffer<float> bellsInHiss (double rate)
{
    // The samples start out undefined, and partial only adds, hence the clear.
    juce::AudioBuffer<float> buffer (2, (int) std::round (12 * rate));
    buffer.clear();

    struct Note { double start, f; };
    const Note tune[] { { 2.0, 587.33 }, { 3.0, 698.46 }, { 4.0, 880 }, { 5.0, 783.99 },
                        { 6.2, 698.46 }, { 7.2, 587.33 }, { 8.2, 523.25 }, { 9.2, 587.33 } };
    struct Partial { double ratio, amplitude, tau; };
    const Partial partials[] { { 1, 0.16, 1.0 }, { 2.0, 0.07, 0.6 }, { 2.76, 0.05, 0.4 }, { 5.4, 0.025, 0.2 } };
    for (int k = 0; k < 8; ++k)
        for (const auto& p : partials)
            partial (buffer, rate, tune[k].start, tune[k].f * p.ratio, p.amplitude, p.tau, k % 2 ? 0.2 : -0.2);

    const Note low[] { { 2.0, 146.83 }, { 6.2, 116.54 }, { 8.2, 130.81 } };
    for (const auto& note : low)
    {
        partial (buffer, rate, note.start, note.f, 0.12, 1.4, 0);
        partial (buffer, rate, note.start, note.f * 2, 0.05, 0.6, 0);
    }

    const int fade = (int) std::round (0.5 * rate);
    const int length = buffer.getNumSamples();
    for (int ch = 0; ch < 2; ++ch)
    {
        float* d = buffer.getWritePointer (ch);
        // The factor falls from just under 1 to exactly 0 on the last sample.
        for (int i = 0; i < fade; ++i)
            d[length - fade + i] = (float) (d[length - fade + i] * (1.0 - (double) (i + 1) / fade));
    }

    // Added after the fade, so the hiss keeps its level to the very end.
    addHiss (buffer, -40.0);
    return buffer;
}

} // namespace denoise
