/*
 * Drives the denoising engine through a test rig and compares what comes out with what went in. A
 * test builds a rig, changes settings by position, feeds it noise, tones or silence, and reads the
 * samples, the report or the engine's inner state. The output lags the input by one analysis
 * window, so sample comparisons pair out[i] with in[i - window]. An engine keeps its history
 * between calls, so runs that are to be compared start from fresh rigs.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace denoise::test;

namespace
{
constexpr double rate = 48000.0;

size_t seconds (double s)
{
    return (size_t) (s * rate);
}

// For amplitude ratios, not power: 10 gives 20 dB and 0.5 about -6 dB.
double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}
} // namespace

TEST (Engine, LatencyIsOneWindowOfTheQuality)
{
    struct Row { double fs; float quality; int latency; };
    // The window grows with the sample rate, 4096 at 48 kHz becoming 8192 at 96 kHz and 16384 at
    // 192 kHz, while 44.1 kHz uses the 48 kHz sizes. QUALITY is limited to 0..2 and rounded, so 7
    // acts as 2, -3 as 0, 1.4 as 1 and 1.5 as 2.
    const Row rows[] = { { 48000.0, 0.0f, 1024 }, { 48000.0, 1.0f, 2048 }, { 48000.0, 2.0f, 4096 },
                         { 96000.0, 2.0f, 8192 }, { 192000.0, 2.0f, 16384 }, { 44100.0, 7.0f, 4096 },
                         { 44100.0, -3.0f, 1024 }, { 44100.0, 1.4f, 2048 }, { 44100.0, 1.5f, 4096 } };
    for (const auto& row : rows)
    {
        Rig rig (row.fs);
        rig.set (fxp::QUALITY, row.quality);
        EXPECT_EQ (rig.engine.latencyHint (rig.settings.data()), row.latency) << row.fs << " " << row.quality;
    }
}

TEST (Engine, ReductionZeroIsTheInputDelayedByOneWindow)
{
    for (float quality : { 0.0f, 1.0f, 2.0f })
    {
        Rig rig;
        rig.set (fxp::REDUCTION, 0.0f);
        rig.set (fxp::QUALITY, quality);
        // Mode, smoothing and tilt must leave no trace in the sound when the reduction is zero.
        rig.set (fxp::MODE, 1.0f);
        rig.set (fxp::SMOOTHING, 80.0f);
        rig.set (fxp::TILT, -40.0f);
        auto in = noise (seconds (0.5), 0.3f, 3);
        addSine (in, 440.0, 0.2, rate);
        const auto out = rig.processed (in);

        const size_t n = (size_t) denoise::QUALITY_SIZE[(int) quality];
        EXPECT_EQ (rig.engine.latencySamples(), (int) n);
        // The first n outputs come before any input can have arrived, so they are silent. From n
        // on, out[i] is in[i - n]: in quality 1, out[2048] is in[0].
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR (out.l[i], 0.0f, 1e-12) << i;
        for (size_t i = n; i < in.size(); ++i)
        {
            ASSERT_NEAR (out.l[i], in.l[i - n], 1e-6) << quality << " at " << i;
            ASSERT_NEAR (out.r[i], in.r[i - n], 1e-6) << quality << " at " << i;
        }
    }
}

TEST (Engine, DigitalSilenceStaysSilentAndPublishesNoBands)
{
    Rig rig;
    rig.set (fxp::MODE, 1.0f);
    Stereo silence { std::vector<float> (seconds (0.5)), std::vector<float> (seconds (0.5)) };
    rig.process (silence);
    for (size_t i = 0; i < silence.size(); ++i)
        ASSERT_TRUE (silence.l[i] == 0.0f && silence.r[i] == 0.0f) << i;
    const auto report = rig.report();
    // With nothing heard there are no band lists at all, rather than lists of zeros, so a reader
    // of the report must cope with their absence.
    EXPECT_FALSE (report->hasProperty ("sIn"));
    EXPECT_EQ ((double) report->getProperty ("reduction"), 0.0);
    EXPECT_EQ ((int) report->getProperty ("size"), 2048);
    EXPECT_EQ (rig.engine.inUse()->frames, 4);   // the first window with sound is heard at once
}

TEST (Engine, AdaptiveModeBringsSteadyNoiseDownByTheReduction)
{
    for (float reduction : { 12.0f, 24.0f })
    {
        Rig rig;
        rig.set (fxp::MODE, 1.0f);
        rig.set (fxp::REDUCTION, reduction);
        const auto in = noise (seconds (4.0), 0.01f, 11);
        const auto out = rig.processed (in);
        // Steady noise has the same level anywhere, so both spans can be the same second without
        // allowing for the delay. A reduction of 12 dB leaves about a quarter of the amplitude, 24
        // dB about a sixteenth.
        const double cut = db (rms (out.l, seconds (3.0), seconds (4.0)) / rms (in.l, seconds (3.0), seconds (4.0)));
        EXPECT_NEAR (cut, -reduction, 2.0) << reduction;

        const auto report = rig.report();
        EXPECT_NEAR ((double) report->getProperty ("reduction"), reduction, 2.0);
        EXPECT_TRUE ((bool) report->getProperty ("auto"));
        EXPECT_EQ (report->getProperty ("sIn").size(), denoise::BANDS);
    }
}

TEST (Engine, NothingIsReducedBeforeTheTrackerHasWarmedUp)
{
    Rig rig;
    rig.set (fxp::MODE, 1.0f);
    rig.set (fxp::REDUCTION, 30.0f);
    const auto in = noise (seconds (0.2), 0.01f, 5);
    const auto out = rig.processed (in);
    // 4 unheard windows plus 11 warm-up windows of 512 samples pass untouched.
    const size_t untouched = 15 * 512;
    for (size_t i = 2048; i < untouched; ++i)
        ASSERT_NEAR (out.l[i], in.l[i - 2048], 1e-6) << i;
}

TEST (Engine, SteadyToneAboveTheNoisePasses)
{
    Rig rig;
    rig.set (fxp::MODE, 1.0f);
    rig.set (fxp::REDUCTION, 24.0f);
    auto in = noise (seconds (4.0), 0.01f, 21);
    const double noiseRms = rms (in.l, 0, in.size());
    // A sine's RMS is its amplitude divided by the root of two, so this one has ten times the RMS
    // of the noise.
    addSine (in, 1000.0, noiseRms * std::sqrt (2.0) * 10.0, rate);   // 20 dB above the noise
    const auto out = rig.processed (in);

    const size_t from = seconds (3.0), to = seconds (4.0);
    // The input span starts 2048 samples earlier, one window, so that both figures measure the
    // same stretch of sound.
    const double before = sineAmplitude (in.l, from - 2048, to - 2048, 1000.0, rate);
    const double after = sineAmplitude (out.l, from, to, 1000.0, rate);
    EXPECT_NEAR (db (after / before), 0.0, 1.0);
}

TEST (Engine, ListeningReturnsWhatIsTakenAway)
{
    const auto in = noise (seconds (1.5), 0.02f, 31);
    Rig plain;
    plain.set (fxp::MODE, 1.0f);
    const auto processed = plain.processed (in);

    Rig listening;
    listening.set (fxp::MODE, 1.0f);
    listening.set (fxp::MIX, 30.0f);   // listening is heard at full level whatever the mix
    listening.say ("listen", true);
    const auto removed = listening.processed (in);

    // Processed and removed sound add up to the delayed input. Skipping the first half second
    // leaves out the delay and the start of listening.
    for (size_t i = seconds (0.5); i < in.size(); ++i)
    {
        ASSERT_NEAR (removed.l[i], in.l[i - 2048] - processed.l[i], 1e-6) << i;
        ASSERT_NEAR (removed.r[i], in.r[i - 2048] - processed.r[i], 1e-6) << i;
    }

    listening.say ("listen", false);   // glides back to the processed sound
    auto more = noise (seconds (0.5), 0.02f, 32);
    // process() overwrites its argument, so each rig needs its own copy of the noise. Both rigs
    // have heard the same sound so far, which lets their outputs agree again.
    auto more2 = more;
    plain.process (more);
    listening.set (fxp::MIX, 100.0f);
    listening.process (more2);
    for (size_t i = seconds (0.3); i < more.size(); ++i)
        ASSERT_NEAR (more2.l[i], more.l[i], 1e-6) << i;
}

TEST (Engine, QualityChangeFadesHoldsForTheNewLatencyAndComesBack)
{
    Rig rig (rate, 256);
    rig.set (fxp::REDUCTION, 0.0f);   // the output is the delayed input, so the gate shows plainly
    auto first = noise (seconds (0.5), 0.2f, 41);
    rig.process (first);

    rig.set (fxp::QUALITY, 2.0f);
    const auto in = noise (seconds (0.5), 0.2f, 42);
    const auto out = rig.processed (in);
    EXPECT_EQ (rig.engine.latencySamples(), 4096);
    EXPECT_EQ (rig.engine.inUse()->size, 4096);

    size_t firstSilent = 0;
    while (firstSilent < out.size() && out.l[firstSilent] != 0.0f)
        ++firstSilent;
    EXPECT_LE (firstSilent, (size_t) (0.01 * rate) + 128);   // faded out within 10 ms
    size_t lastSilent = firstSilent;
    while (lastSilent + 1 < out.size() && out.l[lastSilent + 1] == 0.0f)
        ++lastSilent;
    const size_t held = lastSilent - firstSilent + 1;
    // The silence lasts about one new window, between 3968 and 4352 samples.
    EXPECT_GE (held, (size_t) 4096 - 128);
    EXPECT_LE (held, (size_t) 4096 + 256);

    // At least 3968 silent samples plus 608 for the fade put this at 4576 or later, so i - 4096
    // below cannot wrap under zero.
    const size_t back = lastSilent + 1 + (size_t) (0.01 * rate) + 128;   // faded in within 10 ms
    for (size_t i = back; i < out.size(); ++i)
        ASSERT_NEAR (out.l[i], in.l[i - 4096], 1e-6) << i;
}

TEST (Engine, WindowCounterStopsAtFour)
{
    // Only whether four windows have passed matters; counting on would overflow after 2^31 windows.
    Rig rig (rate, 1024);
    rig.set (fxp::MODE, 1.0f);
    rig.set (fxp::QUALITY, 0.0f);
    auto in = noise (seconds (2.0), 0.01f, 51);
    const auto out = rig.processed (in);
    EXPECT_EQ (rig.engine.inUse()->frames, 4);
    // Windows go on being heard: the tracker keeps watching and the noise stays reduced.
    EXPECT_EQ (rig.engine.inUse()->tt, 6 * rig.engine.inUse()->sub);
    EXPECT_LT (rms (out.l, seconds (1.5), seconds (2.0)), 0.5 * rms (in.l, seconds (1.5), seconds (2.0)));
}

TEST (Engine, SmoothingOutsideItsRangeActsAsTheNearestEnd)
{
    // A negative SMOOTHING must not make negative smoothing widths; beyond 100 % it is 100 %.
    const auto in = noise (seconds (1.0), 0.02f, 61);
    // A fresh rig for each value keeps history out of the result, so whole runs can be compared
    // bit for bit.
    auto run = [&] (float smoothing)
    {
        Rig rig;
        rig.set (fxp::MODE, 1.0f);
        rig.set (fxp::SMOOTHING, smoothing);
        return rig.processed (in).l;
    };
    const auto none = run (0.0f);
    EXPECT_EQ (run (-50.0f), none);
    EXPECT_EQ (run (-0.5f), none);
    EXPECT_EQ (run (150.0f), run (100.0f));
    // Guards the checks above: if SMOOTHING had no effect, they would pass for nothing.
    EXPECT_NE (run (50.0f), none);
}

TEST (Engine, LearnedModeWithoutProfileActsAdaptive)
{
    const auto in = noise (seconds (1.0), 0.02f, 71);
    Rig learned;
    learned.set (fxp::MODE, 0.0f);
    Rig adaptive;
    adaptive.set (fxp::MODE, 1.0f);
    // Mode 0 without a profile must give the very samples of mode 1, so no tolerance is allowed.
    EXPECT_EQ (learned.processed (in).l, adaptive.processed (in).l);
    const auto report = learned.report();
    EXPECT_TRUE ((bool) report->getProperty ("auto"));
    EXPECT_FALSE ((bool) report->getProperty ("prof"));
}

TEST (Engine, MonoInputIsProcessedAsBothChannels)
{
    Rig rig;
    rig.set (fxp::REDUCTION, 0.0f);
    auto in = noise (seconds (0.2), 0.1f, 81);
    std::vector<float> mono = in.l;
    float* channels[] = { mono.data() };
    for (size_t at = 0; at < mono.size(); at += 512)
    {
        // The buffer refers to mono's own samples from at onward, so the output replaces the input
        // in place. The last block is shorter: 9600 samples leave 384 after 18 blocks of 512.
        juce::AudioBuffer<float> buffer (channels, 1, (int) at, (int) std::min<size_t> (512, mono.size() - at));
        rig.engine.process (buffer, rig.settings.data(), orvel::HostInfo());
    }
    for (size_t i = 2048; i < mono.size(); ++i)
        ASSERT_NEAR (mono[i], in.l[i - 2048], 1e-6) << i;
}

TEST (Engine, ReductionOrThresholdThatIsNotANumberKeepsTheLastFiniteValue)
{
    const auto in = [] { auto s = noise (seconds (1.0), 0.05f, 61); addSine (s, 1000.0, 0.1, rate); return s; }();
    Rig reference;
    const auto expected = reference.processed (in);

    const float inf = std::numeric_limits<float>::infinity();
    // With fromTheStart no finite value is ever set, so the one to be kept is the default.
    struct Row { int position; float value; bool fromTheStart; };
    const Row rows[] = { { fxp::REDUCTION, std::nanf (""), false }, { fxp::REDUCTION, inf, false },
                         { fxp::REDUCTION, -inf, true }, { fxp::THRESHOLD, std::nanf (""), false },
                         { fxp::THRESHOLD, -inf, false }, { fxp::THRESHOLD, inf, true } };
    for (const auto& row : rows)
    {
        // The defaults until half a second, then the bad value (or the bad value all along).
        Rig rig;
        auto out = in;
        // 24576 samples, 0.512 s. A split inside a host block would give a different block pattern
        // from the reference run's, and the outputs are compared exactly.
        const size_t half = 48 * 512;   // whole host blocks
        Stereo first { { out.l.begin(), out.l.begin() + (long) half }, { out.r.begin(), out.r.begin() + (long) half } };
        Stereo second { { out.l.begin() + (long) half, out.l.end() }, { out.r.begin() + (long) half, out.r.end() } };
        if (row.fromTheStart)
            rig.set (row.position, row.value);
        rig.process (first);
        rig.set (row.position, row.value);
        rig.process (second);

        const auto trace = ::testing::Message() << "setting " << row.position << " = " << row.value;
        for (size_t i = 0; i < half; ++i)
            ASSERT_EQ (first.l[i], expected.l[i]) << trace << " at " << i;
        for (size_t i = half; i < in.size(); ++i)
            ASSERT_EQ (second.l[i - half], expected.l[i]) << trace << " at " << i;
        EXPECT_TRUE (std::isfinite ((double) rig.report()->getProperty ("reduction"))) << trace;
    }
}
