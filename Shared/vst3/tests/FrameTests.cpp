/*
 * Checks orvel::fx::Processor through a small subclass that records what the base class hands it
 * and can replace the audio with a chosen effect. A rig prepares that subclass, cuts a signal into
 * host blocks and passes each one to process with a settings array and a host position, which a
 * test may edit between calls. The tests compare the output and the recorded values with the
 * expected latency, mix, cleaning and reports. Records pile up over the life of a rig, so tests
 * use a new rig or take a count before the step they measure.
 */
#include <fx/Processor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{

// Settings block of the test effect: mix %, out dB, bypass, latency in samples.
enum { MIX = 0, OUT = 1, BYPASS = 2, LATENCY = 3, COUNT = 4 };

// run logs its arguments before effect touches them, so the seen vectors hold the input as the
// base class prepared it, not the result. With no effect set the buffers stay as they are and the
// wet signal equals the input.
class Probe : public orvel::fx::Processor
{
public:
    Probe() : Processor (COUNT, MIX, OUT, BYPASS) {}

    int latencyFor() override { return (int) settings[LATENCY]; }
    void reset() override { ++resets; }
    void changed() override { ++changes; }
    void run (double* left, double* right, int n) override
    {
        runs.push_back (n);
        ppqs.push_back (host.ppq);
        sides.push_back (hasSide);
        for (int i = 0; i < n; ++i)
        {
            seenL.push_back (left[i]);
            seenR.push_back (right[i]);
            seenDry.push_back (dryL[i]);
            seenSide.push_back (sideL[i]);
        }
        if (effect)
            effect (left, right, n);
    }
    void faceSetting (const juce::String& key, const juce::var& value) override { sets.add (key + "=" + value.toString()); }
    void other (const juce::var& msg) override { others.add (juce::JSON::toString (msg, true)); }

    std::function<void (double*, double*, int)> effect;   // default: output = input
    int resets = 0, changes = 0;
    std::vector<int> runs;
    std::vector<double> ppqs, seenL, seenR, seenDry, seenSide;
    std::vector<bool> sides;
    juce::StringArray sets, others;
};

struct Rig
{
    Probe fx;
    std::vector<float> params { 100.0f, 0.0f, 0.0f, 0.0f };
    orvel::HostInfo host;

    // 512 is the block size announced to prepare; play may use another one, such as the 640
    // samples of the broken output test.
    explicit Rig (double rate = 48000.0) { fx.prepare (rate, 512, 2); }

    // Processes the given signal in blocks; returns the left output.
    std::vector<float> play (const std::vector<float>& in, int block = 128, std::vector<float>* rightOut = nullptr)
    {
        std::vector<float> out;
        for (size_t at = 0; at < in.size(); at += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, in.size() - at);
            juce::AudioBuffer<float> buf (2, n);
            for (int i = 0; i < n; ++i)
            {
                buf.setSample (0, i, in[at + (size_t) i]);
                // The right channel is the negated left, so a swap or copy between channels shows
                // up as a wrong sign.
                buf.setSample (1, i, -in[at + (size_t) i]);
            }
            fx.process (buf, params.data(), host);
            for (int i = 0; i < n; ++i)
            {
                out.push_back (buf.getSample (0, i));
                if (rightOut != nullptr)
                    rightOut->push_back (buf.getSample (1, i));
            }
        }
        return out;
    }
};

// Runs from 0.001 to 0.5 and starts over after 500 samples. No value is 0, so a zero in the output
// is silence and not signal.
std::vector<float> ramp (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.001f * (float) ((i % 500) + 1);
    return x;
}

std::vector<float> constant (int n, float v) { return std::vector<float> ((size_t) n, v); }

// With mix at 0 the first 2048 samples are the still empty delay, and out[2048] equals in[0]. The
// comparison is exact, so the dry gain has to be at its target by then.
TEST (EffectFrame, FirstLatencyAppliesAtOnceWithoutFadeAndDelaysTheDryPath)
{
    Rig rig;
    rig.params[LATENCY] = 2048;
    rig.params[MIX] = 0;   // dry only: shows the dry path's delay
    const auto in = ramp (6000);
    const auto out = rig.play (in, 512);
    EXPECT_EQ (2048, rig.fx.latencySamples());
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (0.0f, out[(size_t) i]) << i;
    for (int i = 2048; i < 6000; ++i)
        ASSERT_EQ (in[(size_t) i - 2048], out[(size_t) i]) << i;

    // The wet signal has to be at 0.5 from sample 0: a latency found in the first block after
    // prepare is taken over without the fade of a later change.
    Rig wet;
    wet.params[LATENCY] = 2048;
    wet.fx.effect = [] (double* l, double* r, int n) { for (int i = 0; i < n; ++i) l[i] = r[i] = 0.5; };
    const auto o = wet.play (constant (256, 0.1f));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (0.5f, o[(size_t) i]) << "no fade at sample " << i;
}

// The effect writes a constant 1.0 and the mix is fully wet, so each output sample is the fade
// gain itself.
TEST (EffectFrame, LatencyChangeFadesHoldsSilentThenFadesUp)
{
    Rig rig;
    rig.fx.effect = [] (double* l, double* r, int n) { for (int i = 0; i < n; ++i) l[i] = r[i] = 1.0; };
    // The latency must change on a processor that has already run, otherwise it would be applied
    // at once as in the test above.
    rig.play (constant (4800, 0.0f));
    const int resetsBefore = rig.fx.resets;

    rig.params[LATENCY] = 1000;
    const auto out = rig.play (constant (9600, 0.0f));
    EXPECT_EQ (resetsBefore + 1, rig.fx.resets);
    EXPECT_EQ (1000, rig.fx.latencySamples());

    const int fade = 480;   // 10 ms at 48 kHz
    EXPECT_LT (out[0], 1.0f);
    int firstSilent = -1, lastSilent = -1;
    for (int i = 0; i < (int) out.size(); ++i)
        if (out[(size_t) i] == 0.0f)
        {
            if (firstSilent < 0)
                firstSilent = i;
            lastSilent = i;
        }
    ASSERT_GE (firstSilent, 0);
    EXPECT_LE (firstSilent, fade + 128);
    for (int i = 1; i < firstSilent; ++i)
        EXPECT_LE (out[(size_t) i], out[(size_t) i - 1]) << "fading down at " << i;
    const int silent = lastSilent - firstSilent + 1;
    // The silence covers at least the new latency of 1000 samples; two sub-blocks of slack put the
    // upper limit at 1256.
    EXPECT_GE (silent, 1000);
    EXPECT_LE (silent, 1000 + 2 * 128);
    const int up = lastSilent + 1;
    for (int i = up + 1; i < up + fade; ++i)
        EXPECT_GE (out[(size_t) i], out[(size_t) i - 1]) << "fading up at " << i;
    EXPECT_EQ (1.0f, out[(size_t) (up + fade + 128)]);
    EXPECT_LT (out[(size_t) (up + fade / 2)], 1.0f);
}

// The effect returns 7.0, so a trace of wet signal would break the tolerance. At mix 0 the output
// gain still applies, about 0.501 for -6 dB and 3.98 for +12 dB; bypass ignores both mix and gain,
// so its factor is 1.
TEST (EffectFrame, MixZeroAndBypassGiveTheDelayedCleanInput)
{
    struct Case
    {
        const char* name;
        float mix, outDb, bypass;
        double scale;
    };
    const Case cases[] {
        { "mix 0 at -6 dB", 0.0f, -6.0f, 0.0f, std::pow (10.0, -6.0 / 20.0) },
        { "mix 0 at +12 dB", 0.0f, 12.0f, 0.0f, std::pow (10.0, 12.0 / 20.0) },
        { "bypass at -6 dB", 100.0f, -6.0f, 1.0f, 1.0 },
        { "bypass at mix 30, +20 dB", 30.0f, 20.0f, 1.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.params = { c.mix, c.outDb, c.bypass, 300.0f };
        rig.fx.effect = [] (double* l, double* r, int n) { for (int i = 0; i < n; ++i) l[i] = r[i] = 7.0; };
        const auto in = ramp (3000);
        const auto out = rig.play (in, 256);
        for (int i = 300; i < 3000; ++i)
            ASSERT_NEAR ((double) in[(size_t) i - 300] * c.scale, (double) out[(size_t) i], 1e-6) << c.name << " at " << i;
    }
}

// NaN and values as tiny as 1e-21 become 0, while 100 and infinity are limited to 64 and -100 to
// -64. The right channel gets the negated input, so the same table serves with its sign turned.
TEST (EffectFrame, InputIsCleanedBeforeEffectAndDryPath)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, double>> cases {
        { nan, 0.0 }, { 100.0f, 64.0 }, { -100.0f, -64.0 }, { inf, 64.0 }, { 1e-21f, 0.0 }, { -1e-21f, 0.0 }, { 0.25f, 0.25 },
    };
    std::vector<float> in;
    for (const auto& c : cases)
        in.push_back (c.first);
    Rig rig;
    rig.params[MIX] = 0;
    rig.play (in);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ (cases[i].second, rig.fx.seenL[i]) << "effect input " << i;
        EXPECT_EQ (-cases[i].second, rig.fx.seenR[i]) << "effect input right " << i;
        EXPECT_EQ ((double) (float) cases[i].second, rig.fx.seenDry[i]) << "dry input " << i;
    }
}

// One host block of 640 samples runs as five sub-blocks. The third covers samples 256 to 383, and
// its sample 17, 273 overall, goes bad in the left channel only. Both channels must be silent for
// that entire sub-block, even before the bad sample, and the fourth must be back at 0.5 with no
// fade.
TEST (EffectFrame, BrokenOutputSilencesOneSubBlockAndResetsOnce)
{
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), 1e9, -2e9 })
    {
        Rig rig;
        int call = 0;
        rig.fx.effect = [&call, bad] (double* l, double* r, int n)
        {
            ++call;
            for (int i = 0; i < n; ++i)
                l[i] = r[i] = 0.5;
            if (call == 3)
                l[17] = bad;
        };
        std::vector<float> right;
        const int resetsBefore = rig.fx.resets;
        const auto out = rig.play (constant (128 * 5, 0.1f), 640, &right);
        EXPECT_EQ (resetsBefore + 1, rig.fx.resets) << bad;
        for (int i = 0; i < 128 * 5; ++i)
        {
            const bool inBroken = i >= 256 && i < 384;
            ASSERT_EQ (inBroken ? 0.0f : 0.5f, out[(size_t) i]) << bad << " at " << i;
            ASSERT_EQ (inBroken ? 0.0f : 0.5f, right[(size_t) i]) << bad << " at " << i;
        }
    }
}

// At 120 bpm and 48 kHz a sub-block moves the song by 128 / 48000 * 2, about 0.00533 quarter
// notes, so the second one starts near 10.00533. Without playing set, the position stays where the
// host put it.
TEST (EffectFrame, BlocksAreCutInto128SampleSubBlocksAndTheSongAdvances)
{
    Rig rig;
    rig.host.playing = true;
    rig.host.hasPosition = true;
    rig.host.bpm = 120.0;
    rig.host.ppq = 10.0;
    rig.play (constant (300, 0.0f), 300);
    ASSERT_EQ ((std::vector<int> { 128, 128, 44 }), rig.fx.runs);
    EXPECT_DOUBLE_EQ (10.0, rig.fx.ppqs[0]);
    EXPECT_DOUBLE_EQ (10.0 + 128.0 / 48000.0 * 120.0 / 60.0, rig.fx.ppqs[1]);
    EXPECT_DOUBLE_EQ (rig.fx.ppqs[1] + 128.0 / 48000.0 * 120.0 / 60.0, rig.fx.ppqs[2]);

    Rig stopped;
    stopped.host.hasPosition = true;
    stopped.host.ppq = 3.0;
    stopped.play (constant (300, 0.0f), 300);
    EXPECT_EQ ((std::vector<double> { 3.0, 3.0, 3.0 }), stopped.fx.ppqs);
}

// A report covers the time since the previous one: four blocks of 250 make a span of 1000, and a
// report with nothing processed in between, or only an empty block, is not live.
TEST (EffectFrame, ReportCountsWhatWasRenderedSinceTheLastOne)
{
    Rig rig;
    rig.params[LATENCY] = 64;
    rig.play (constant (1000, 0.5f), 250);
    juce::DynamicObject first;
    rig.fx.report (first);
    EXPECT_EQ (juce::String ("meter"), first.getProperty ("type").toString());
    EXPECT_EQ (0, (int) first.getProperty ("overruns"));
    EXPECT_TRUE ((bool) first.getProperty ("live"));
    EXPECT_EQ (1000, (int) first.getProperty ("span"));
    EXPECT_EQ (64, (int) first.getProperty ("latency"));
    EXPECT_EQ (48000.0, (double) first.getProperty ("sr"));
    EXPECT_FLOAT_EQ (0.5f, (float) (double) first.getProperty ("inPk"));
    EXPECT_FLOAT_EQ (0.5f, (float) (double) first.getProperty ("outPk"));

    juce::DynamicObject second;
    rig.fx.report (second);
    EXPECT_FALSE ((bool) second.getProperty ("live"));
    EXPECT_EQ (0, (int) second.getProperty ("span"));
    EXPECT_EQ (0.0, (double) second.getProperty ("inPk"));
    EXPECT_EQ (0, (int) second.getProperty ("overruns"));

    juce::AudioBuffer<float> empty (2, 0);
    rig.fx.process (empty, rig.params.data(), rig.host);
    juce::DynamicObject third;
    rig.fx.report (third);
    EXPECT_FALSE ((bool) third.getProperty ("live"));
}

// latencyHint takes settings ahead of the audio. latencySamples and changed respond right away,
// while the next 128 samples still see the dry signal 100 samples late.
TEST (EffectFrame, LatencyHintReportsAtOnceButTheDryPathWaitsForTheNextSubBlock)
{
    Rig rig;
    rig.params[MIX] = 0;
    rig.params[LATENCY] = 100;
    const auto in = ramp (1128);
    rig.play (std::vector<float> (in.begin(), in.begin() + 1000));
    const int changesBefore = rig.fx.changes;

    rig.params[LATENCY] = 4096;
    EXPECT_EQ (4096, rig.fx.latencyHint (rig.params.data()));
    EXPECT_EQ (4096, rig.fx.latencySamples());
    EXPECT_EQ (changesBefore + 1, rig.fx.changes);

    // Cleared so that index 0 is sample 1000 of the signal, which the old delay pairs with
    // in[900].
    rig.fx.seenDry.clear();
    rig.play (std::vector<float> (in.begin() + 1000, in.end()));
    EXPECT_EQ (changesBefore + 2, rig.fx.changes) << "the hint does not count as the last processed block";
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ ((double) in[(size_t) (1000 + i - 100)], rig.fx.seenDry[(size_t) i]) << i;

    // The hint is held between 0 and 126976, so 1e7 comes down to the top and -5 up to 0.
    EXPECT_EQ (126976, rig.fx.latencyHint (std::vector<float> { 0, 0, 0, 1e7f }.data()));
    EXPECT_EQ (0, rig.fx.latencyHint (std::vector<float> { 0, 0, 0, -5 }.data()));
}

// Four blocks with equal settings are announced once, at the first. After prepare the same values
// count as new again.
TEST (EffectFrame, SettingsAreAnnouncedOnlyWhenTheyChange)
{
    Rig rig;
    rig.play (constant (512, 0.0f));
    EXPECT_EQ (1, rig.fx.changes);
    rig.params[OUT] = -3.0f;
    rig.play (constant (512, 0.0f));
    EXPECT_EQ (2, rig.fx.changes);
    rig.fx.prepare (48000.0, 512, 2);
    rig.play (constant (128, 0.0f));
    EXPECT_EQ (3, rig.fx.changes) << "the first block after prepare is always announced";
}

// The effect outputs 0, so the output is 0.5 times the dry share. With a time constant of 960
// samples, 20 ms at 48 kHz, that share is about 0.125 after 128 samples, which puts the limit for
// out[127] near 0.0624. After 48000 samples the glide must have landed exactly on 0.5.
TEST (EffectFrame, MixChangesGlideInsteadOfJumping)
{
    Rig rig;
    rig.fx.effect = [] (double* l, double* r, int n) { for (int i = 0; i < n; ++i) l[i] = r[i] = 0.0; };
    const auto wet = rig.play (constant (1024, 0.5f));
    EXPECT_EQ (0.0f, wet.back());
    rig.params[MIX] = 0.0f;
    const auto out = rig.play (constant (48000, 0.5f));
    EXPECT_GT (out[0], 0.0f);
    EXPECT_LT (out[127], 0.5f * (1.0f - std::exp (-128.0f / 960.0f)) + 1e-6f);
    EXPECT_LT (out[480], 0.5f);
    EXPECT_EQ (0.5f, out.back());
}

// The seen vectors are filled before effect runs, so they show the right input as a copy of the
// left. The 9 written to the right must not leak into the output.
TEST (EffectFrame, MonoBufferRunsWithACopiedRightAndWritesOnlyLeft)
{
    Rig rig;
    rig.fx.effect = [] (double* l, double* r, int n) { for (int i = 0; i < n; ++i) { l[i] *= 2; r[i] = 9; } };
    juce::AudioBuffer<float> mono (1, 200);
    for (int i = 0; i < 200; ++i)
        mono.setSample (0, i, 0.01f * (float) i);
    rig.fx.process (mono, rig.params.data(), rig.host);
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ (rig.fx.seenL[(size_t) i], rig.fx.seenR[(size_t) i]);
        EXPECT_FLOAT_EQ (0.02f * (float) i, mono.getSample (0, i));
    }
}

// The 200 samples make two sub-blocks, hence two true entries. A sidechain lasts for one block:
// the next block without a setSidechain call runs with hasSide false and zeros.
TEST (EffectFrame, SidechainIsCleanedAndForgottenAfterTheBlock)
{
    Rig rig;
    // setSidechain is given no length, so the array must hold as many samples as the block that
    // follows.
    std::vector<float> side (200, 100.0f);
    side[3] = std::numeric_limits<float>::quiet_NaN();
    rig.fx.setSidechain (side.data(), nullptr);
    rig.play (constant (200, 0.0f), 200);
    EXPECT_EQ ((std::vector<bool> { true, true }), rig.fx.sides);
    EXPECT_EQ (64.0, rig.fx.seenSide[0]);
    EXPECT_EQ (0.0, rig.fx.seenSide[3]);
    EXPECT_EQ (64.0, rig.fx.seenSide[199]);
    rig.play (constant (100, 0.0f), 100);
    EXPECT_FALSE (rig.fx.sides.back());
    EXPECT_EQ (0.0, rig.fx.seenSide.back());
}

// An object whose type is "set" reaches faceSetting with k and v; another type, a plain string and
// an empty var go to other, which makes three. juce::var writes true as the text 1.
TEST (EffectFrame, MessagesGoToFaceSettingOrOther)
{
    Probe fx;
    auto set = std::make_unique<juce::DynamicObject>();
    set->setProperty ("type", "set");
    set->setProperty ("k", "listen");
    set->setProperty ("v", true);
    fx.message (juce::var (set.release()));
    auto want = std::make_unique<juce::DynamicObject>();
    want->setProperty ("type", "wantProfile");
    fx.message (juce::var (want.release()));
    fx.message (juce::var ("set"));
    fx.message (juce::var());
    EXPECT_EQ (juce::StringArray ("listen=1"), fx.sets);
    EXPECT_EQ (3, fx.others.size());
}

// Floats are widened to double without rounding, so the third value equals (double) 0.1f and not
// 0.1.
TEST (EffectFrame, AsArrayKeepsOrderAndValues)
{
    const float values[] { 1.5f, -2.0f, 0.1f };
    const auto v = orvel::fx::asArray (values, 3);
    ASSERT_TRUE (v.isArray());
    ASSERT_EQ (3, v.size());
    EXPECT_EQ (1.5, (double) v[0]);
    EXPECT_EQ (-2.0, (double) v[1]);
    EXPECT_EQ ((double) 0.1f, (double) v[2]);
    EXPECT_EQ (0, orvel::fx::asArray (values, 0).size());
}

} // namespace
