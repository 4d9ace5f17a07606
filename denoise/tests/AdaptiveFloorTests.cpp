#include <AdaptiveFloor.h>
#include <Win.h>
#include <fx/WideMath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using denoise::Win;

namespace
{
/** A Balanced window state at 48 kHz fed with per-bin powers directly. */
struct Tracker : testing::Test
{
    Win w { 2048, 2048, 48000.0 };
    std::mt19937 random { 7 };

    /** Power of steady stereo noise of mean `level` per bin (sum of four squared normals, scaled). */
    void steadyNoise (double level)
    {
        std::normal_distribution<double> normal;
        for (int k = 0; k < w.nb; ++k)
        {
            double sum = 0.0;
            for (int i = 0; i < 4; ++i)
            {
                const double x = normal (random);
                sum += x * x;
            }
            w.psd[k] = level * sum / 4.0;
        }
    }

    void feed (int windows, double level)
    {
        for (int i = 0; i < windows; ++i)
        {
            steadyNoise (level);
            denoise::updateAdaptiveFloor (w);
        }
    }

    double meanFloor (int from, int to) const
    {
        double sum = 0.0;
        for (int k = from; k < to; ++k)
            sum += w.nAd[k];
        return sum / (to - from);
    }

    double windowsFor (double seconds) const { return seconds / w.hopT; }
};
} // namespace

TEST_F (Tracker, FloorStaysZeroUntilTheWarmUpEnds)
{
    feed (w.warm - 1, 1.0);
    for (int k = 0; k < w.nb; ++k)
        ASSERT_EQ (w.nAd[k], 0.0);
    feed (1, 1.0);
    EXPECT_GT (meanFloor (1, w.nb), 0.5);
    EXPECT_EQ (w.tt, 0);
}

TEST_F (Tracker, SteadyNoiseIsMetAtItsMeanAfterFullWatch)
{
    feed (w.warm + 6 * w.sub + 20, 1e-6);
    EXPECT_EQ (w.tt, 6 * w.sub);
    EXPECT_EQ (w.sf, 6);
    // The biased minimum of steady noise lands near its mean (within 2 dB).
    const double ratio = meanFloor (50, w.nb) / 1e-6;
    EXPECT_GT (ratio, std::pow (10.0, -0.2));
    EXPECT_LT (ratio, std::pow (10.0, 0.2));
    EXPECT_EQ (w.nAd[0], w.nAd[1]);
}

TEST_F (Tracker, BiasGrowsWithTheTimeWatched)
{
    feed (w.warm, 1.0);
    const double early = meanFloor (50, w.nb);
    for (int i = 0; i < 12 * w.sub; ++i)
    {
        std::fill (w.psd.begin(), w.psd.end(), 1.0);
        denoise::updateAdaptiveFloor (w);
    }
    EXPECT_NEAR (early, 1.0, 0.05);   // no bias right after the warm-up
    // Constant power: the minimum is that power, raised by the full bias.
    EXPECT_NEAR (w.nAd[100], w.bias, 1e-6);
}

TEST_F (Tracker, SteadyToneIsHeldNearItsNeighbourhood)
{
    for (int i = 0; i < w.warm + 3 * w.sub; ++i)
    {
        std::fill (w.psd.begin(), w.psd.end(), 1.0);
        w.psd[200] = 1000.0;
        denoise::updateAdaptiveFloor (w);
    }
    const double neighbours = (w.nAd[150] + w.nAd[250]) / 2.0;
    EXPECT_LT (w.nAd[200], 2.2 * neighbours);   // about 3 dB above its neighbourhood
    EXPECT_LT (w.nAd[200], 10.0);
}

TEST_F (Tracker, FollowsFallingNoiseQuicklyAndRisingNoiseAfterTheWatch)
{
    feed ((int) windowsFor (3.0), 1e-4);
    const double before = meanFloor (50, w.nb);

    feed ((int) windowsFor (1.0), 1e-6);   // 20 dB down: follows with the 0.12 s smoothing
    EXPECT_LT (meanFloor (50, w.nb), before / 50.0);

    const double low = meanFloor (50, w.nb);
    feed ((int) windowsFor (1.0), 1e-4);   // 20 dB up: held down while older minima remain
    EXPECT_LT (meanFloor (50, w.nb), low * 2.0);
    feed ((int) windowsFor (1.0), 1e-4);   // after 1.5 s and more, the floor is back up
    EXPECT_GT (meanFloor (50, w.nb), before / 2.0);
}

TEST_F (Tracker, PeakLimitIsFourFullPasses)
{
    // The limiter follows only the bins a pass lowered; the floor must equal four plain passes to within
    // rounding (its sums of changes and the exp of unlowered bins, which it leaves out, round differently).
    feed (w.warm + 40, 1e-6);
    for (int i = 0; i < 30; ++i)
    {
        steadyNoise (1e-6);
        for (int k = 100; k < w.nb; k += 97)
            w.psd[k] *= 1e4;   // steady tones
        denoise::updateAdaptiveFloor (w);

        const double b = 1.0 + (w.bias - 1.0) * w.tt / (double) (6 * w.sub);
        std::vector<double> lg ((size_t) w.nb), cs ((size_t) w.nb + 1);
        for (int k = 0; k < w.nb; ++k)
            lg[k] = std::min (w.actMin[k], w.minSt[k]) * b + 1e-30;
        orvel::fx::logs (lg.data(), lg.data(), w.nb);   // the tracker's own log
        for (int pass = 0; pass < 4; ++pass)
        {
            denoise::runningSums (lg.data(), cs.data(), w.half + 1);
            for (int k = 1; k <= w.half; ++k)
            {
                const int lo = std::max (1, k - w.wPk[k]), hi = std::min (w.half, k + w.wPk[k]);
                const double top = (cs[hi + 1] - cs[lo]) / (hi - lo + 1) + 0.6931471805599453;
                if (lg[k] > top)
                    lg[k] = top;
            }
        }
        std::vector<double> floor ((size_t) w.nb);
        orvel::fx::exps (lg.data() + 1, floor.data() + 1, w.half);
        for (int k = 1; k <= w.half; ++k)
            ASSERT_NEAR (w.nAd[k], floor[k], 1e-13 * floor[k]) << "window " << i << " bin " << k;
    }
}
