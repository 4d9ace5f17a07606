/*
 * Checks the report made for the display: per-band levels and gains in dB, and one mean reduction.
 * Each test sends seeded noise through a Rig, then compares the report's fields with each other or
 * with the sound. Two tests run a second engine without its face on the same blocks and ask for
 * identical samples and reduction, so that leaving out the display work cannot alter the result. A
 * report uses up the newest window, so the number of report() calls between blocks matters.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

using namespace denoise::test;

TEST (Report, BandsAboveHalfTheRateReadSilentAndAreLeftOutOfTheReduction)
{
    Rig rig (32000.0);
    rig.set (fxp::MODE, 1.0f);
    rig.set (fxp::REDUCTION, 20.0f);
    auto s = noise (3 * 32000, 0.01f, 3);
    rig.process (s);
    const auto report = rig.report();
    const auto sIn = report->getProperty ("sIn");
    ASSERT_EQ (sIn.size(), denoise::BANDS);
    int inRange = 0;
    double sum = 0.0;
    for (int b = 0; b < denoise::BANDS; ++b)
    {
        // Band centres rise from 20 Hz in equal ratios, 95 steps to a factor of 1000. Band 91 lies
        // at about 14.95 kHz and is in; band 92, at about 16.08 kHz, is the first one out.
        const bool out = 20.0 * std::pow (1000.0, b / 95.0) >= 16000.0;
        if (out)
        {
            EXPECT_EQ ((double) sIn[b], -200.0) << b;
            EXPECT_EQ ((double) report->getProperty ("sOut")[b], -200.0) << b;
            EXPECT_EQ ((double) report->getProperty ("sNoise")[b], -200.0) << b;
            EXPECT_EQ ((double) report->getProperty ("sGain")[b], 0.0) << b;
        }
        else
        {
            ++inRange;
            // Gains are zero or negative dB, so subtracting them adds up a positive reduction. The
            // bands out of range report a gain of 0 and would pull the mean down if they were
            // counted.
            sum -= (double) report->getProperty ("sGain")[b];
            EXPECT_LE ((double) report->getProperty ("sGain")[b], 0.0) << b;
            // Noise about -50 dB re full-scale sine per band, the floor near it.
            EXPECT_LT ((double) sIn[b], -20.0) << b;
            EXPECT_GT ((double) report->getProperty ("sNoise")[b], (double) sIn[b] - 15.0) << b;
        }
    }
    EXPECT_NEAR ((double) report->getProperty ("reduction"), sum / inRange, 1e-4);
}

TEST (Report, WithoutANewWindowTheBandsAreLeftOutAndTheReductionRepeats)
{
    Rig rig;
    rig.set (fxp::MODE, 1.0f);
    auto s = noise (48000, 0.01f, 4);
    rig.process (s);
    const auto first = rig.report();
    EXPECT_TRUE (first->hasProperty ("sIn"));
    // No block runs between the two calls, so there is no new window: the band fields are missing,
    // while the reduction and the size are still given.
    const auto second = rig.report();
    EXPECT_FALSE (second->hasProperty ("sIn"));
    EXPECT_FALSE (second->hasProperty ("post"));
    EXPECT_EQ ((double) second->getProperty ("reduction"), (double) first->getProperty ("reduction"));
    EXPECT_EQ ((int) second->getProperty ("size"), 2048);
    EXPECT_EQ ((double) first->getProperty ("latency"), 2048.0);   // the frame's fields come first
}

TEST (Report, ListeningShowsWhatIsTakenAway)
{
    Rig rig;
    rig.set (fxp::MODE, 1.0f);
    // A bin turned down by 30 dB keeps about 3 % of its amplitude, so the part taken away stays
    // well within the 3 dB allowed below.
    rig.set (fxp::REDUCTION, 30.0f);
    rig.say ("listen", true);
    auto s = noise (2 * 48000, 0.01f, 5);
    rig.process (s);
    const auto report = rig.report();
    // Noise alone is mostly taken away: what is taken away is nearly the input.
    for (int b = 20; b < 90; ++b)
        EXPECT_NEAR ((double) report->getProperty ("sOut")[b], (double) report->getProperty ("sIn")[b], 3.0) << b;
}

TEST (Report, BandsNotShownLeaveTheSameReductionAndSound)
{
    struct Case
    {
        double rate;
        float quality;   // 0 Fast, 1 Balanced, 2 Fine
    };
    // 32 kHz leaves the top bands out of range; Fine at 96 kHz has bands between two bins.
    for (const Case row : { Case { 32000.0, 1.0f }, Case { 48000.0, 0.0f }, Case { 96000.0, 2.0f } })
    {
        Rig shown (row.rate), hidden (row.rate);
        hidden.engine.runWithoutFace();
        for (Rig* rig : { &shown, &hidden })
        {
            rig->set (fxp::MODE, 1.0f);
            rig->set (fxp::QUALITY, row.quality);
        }
        auto signal = noise ((size_t) row.rate * 3, 0.01f, 7);
        addSine (signal, 440.0, 0.05, row.rate);
        // A tenth of a second covers several hops in each of the three cases, so each comparison
        // follows more than one window.
        const size_t chunk = (size_t) row.rate / 10;
        for (size_t at = 0; at + chunk <= signal.size(); at += chunk)
        {
            Stereo a { { signal.l.begin() + (long) at, signal.l.begin() + (long) (at + chunk) },
                       { signal.r.begin() + (long) at, signal.r.begin() + (long) (at + chunk) } };
            // process() writes its output over its input, so each engine needs its own copy.
            Stereo b = a;
            shown.process (a);
            hidden.process (b);
            // Compared without a tolerance: hiding the bands may not change a single sample.
            ASSERT_EQ (a.l, b.l) << row.rate << " at " << at;
            ASSERT_EQ (a.r, b.r) << row.rate << " at " << at;
            ASSERT_EQ (shown.engine.shownReductionDb(), hidden.engine.shownReductionDb()) << row.rate << " at " << at;
        }
        // Two engines that reduce nothing would agree as well; more than 1 dB shows that there was
        // something to compare.
        EXPECT_GT (hidden.engine.shownReductionDb(), 1.0f) << row.rate;
        EXPECT_TRUE (shown.report()->hasProperty ("sIn"));
        const auto report = hidden.report();
        EXPECT_FALSE (report->hasProperty ("sIn"));
        EXPECT_EQ ((double) report->getProperty ("reduction"), (double) hidden.engine.shownReductionDb());
    }
}

TEST (Report, AReductionWantedOnlyNowAndThenReadsAsTheLastWindowsReduction)
{
    // Blocks shorter and longer than the hop (512 at 48 kHz, Balanced); the reduction wanted after every third.
    for (const int block : { 200, 512, 1500 })
    {
        Rig shown (48000.0, block), hidden (48000.0, block);
        hidden.engine.runWithoutFace();
        for (Rig* rig : { &shown, &hidden })
            rig->set (fxp::MODE, 1.0f);
        auto signal = noise (48000 * 3, 0.01f, 9);
        addSine (signal, 440.0, 0.05, 48000.0);
        int wanted = 0;
        for (size_t at = 0, count = 0; at + (size_t) block <= signal.size(); at += (size_t) block, ++count)
        {
            Stereo a { { signal.l.begin() + (long) at, signal.l.begin() + (long) at + block },
                       { signal.r.begin() + (long) at, signal.r.begin() + (long) at + block } };
            Stereo b = a;
            // True for blocks 2, 5, 8 and so on, so two blocks run unwanted before each reading. A
            // block of 200 is shorter than the hop and can pass without completing a window, and
            // the reading must still be that of the last one.
            const bool want = count % 3 == 2;
            // Set before process(), so that it holds for the windows this block completes.
            hidden.engine.wantReduction (want);
            shown.process (a);
            hidden.process (b);
            ASSERT_EQ (a.l, b.l) << block << " at " << at;
            if (! want)
                continue;
            ++wanted;
            ASSERT_EQ (shown.engine.shownReductionDb(), hidden.engine.shownReductionDb()) << block << " at " << at;
        }
        // Guards against comparing nothing: 144000 frames in blocks of 1500 make 96 blocks, 32 of
        // them wanted.
        EXPECT_GT (wanted, 10) << block;
        EXPECT_GT (hidden.engine.shownReductionDb(), 1.0f) << block;
    }
}
