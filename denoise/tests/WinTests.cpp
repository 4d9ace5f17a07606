/*
 * Checks the tables and running state a Win holds for one quality and sample rate: window, hop,
 * tracker constants, display bands, peak and smoothing widths, gain floor and running sums. make()
 * builds the Win; makeWidths() and makeFloor() then fill the tables that depend on settings.
 * Expected values are fixed numbers or the formula repeated in the test, and many are compared
 * exactly, so even a reordered sum can fail here.
 */
#include <Win.h>

#include <gtest/gtest.h>

#include <cmath>

using denoise::Win;

namespace
{
// The base length follows the quality and windowLength() adapts it to the rate: 2048 stays 2048 at
// 48 kHz and becomes 4096 at 96 kHz.
Win make (int quality, double fs)
{
    const int base = denoise::QUALITY_SIZE[quality];
    return Win (denoise::windowLength (base, fs), base, fs);
}
} // namespace

TEST (Win, SizesAndTrackerTimesFollowQualityAndRate)
{
    // In these rows sub is a quarter of a second in hops, rounded, and warm is half of that,
    // rounded down. A hop of 256 at 48 kHz lasts 5.33 ms, so 0.25 s is 46.9 hops: 47 and 23.
    struct Row { int quality; double fs; int size, hop, sub, warm; double bias; };
    const Row rows[] = {
        { 0, 48000.0, 1024, 256, 47, 23, 1.5 },
        { 1, 48000.0, 2048, 512, 23, 11, 1.78 },
        { 2, 48000.0, 4096, 1024, 12, 6, 2.25 },
        { 1, 96000.0, 4096, 1024, 23, 11, 1.78 },
        { 0, 192000.0, 4096, 1024, 47, 23, 1.5 },
        { 2, 70000.0, 4096, 1024, 17, 8, 2.25 },   // 70 kHz is not above 70 kHz
    };
    for (const auto& row : rows)
    {
        const auto w = make (row.quality, row.fs);
        SCOPED_TRACE (testing::Message() << "quality " << row.quality << " at " << row.fs);
        EXPECT_EQ (w.size, row.size);
        EXPECT_EQ (w.hop, row.hop);
        EXPECT_EQ (w.half, row.size / 2);
        EXPECT_EQ (w.sub, row.sub);
        EXPECT_EQ (w.warm, row.warm);
        EXPECT_EQ (w.bias, row.bias);
        EXPECT_DOUBLE_EQ (w.hopT, row.hop / row.fs);
        // Decay per hop with a time constant of 0.12 s: about 0.915 for a hop of 512 at 48 kHz.
        EXPECT_DOUBLE_EQ (w.aS, std::exp (-w.hopT / 0.12));
        // A full-scale sine peaks at size / pi through a sine window; that squared, over the
        // window's energy of size / 2, is 2 * size / pi^2, or 26.2 dB for 2048.
        EXPECT_DOUBLE_EQ (w.refDb, 10.0 * std::log10 (2.0 * row.size / (M_PI * M_PI)));
    }
}

TEST (Win, WindowIsTheSymmetricSine)
{
    const auto w = make (0, 48000.0);
    // The samples sit half a step in, so none is zero and the halves mirror about the gap between
    // 511 and 512.
    EXPECT_DOUBLE_EQ (w.win[0], std::sin (M_PI * 0.5 / 1024));
    EXPECT_NEAR (w.win[511], w.win[512], 1e-15);
    EXPECT_NEAR (w.win[0], w.win[1023], 1e-15);
}

TEST (Win, DisplayBandsAt44100)
{
    const auto w = make (1, 44100.0);
    // 20 Hz lies at bin 0.93: interpolated between bins 0 and 1.
    EXPECT_EQ (w.bLo[0], 0);
    // A bHi of -2 marks a band read between bin bLo and the next one, with bFr as the fraction of
    // the way; otherwise bLo to bHi is the run of bins.
    EXPECT_EQ (w.bHi[0], -2);
    EXPECT_NEAR (w.bFr[0], 20.0 / (44100.0 / 2048.0), 1e-12);
    // 20 kHz is below the top bin (1024 at 21.5 Hz): averaged over several bins.
    EXPECT_EQ (w.bLo[95], (int) std::ceil (20000.0 / std::pow (1000.0, 0.5 / 95.0) / (44100.0 / 2048.0)));
    EXPECT_EQ (w.bHi[95], (int) std::floor (20000.0 * std::pow (1000.0, 0.5 / 95.0) / (44100.0 / 2048.0)));
    // The band reaches half a step to either side of its centre, a factor of 1.037: bins 896 to
    // 963 here.
    EXPECT_GT (w.bHi[95] - w.bLo[95], 1);
    for (int b = 0; b < denoise::BANDS; ++b)
    {
        EXPECT_GE (w.bLo[b], 0) << b;
        EXPECT_TRUE (w.bHi[b] == -2 || (w.bHi[b] >= w.bLo[b] && w.bHi[b] <= w.half)) << b;
    }
}

TEST (Win, BandsAtOrAboveHalfTheRateAreOutOfRange)
{
    const auto w = make (1, 32000.0);
    for (int b = 0; b < denoise::BANDS; ++b)
    {
        const bool out = 20.0 * std::pow (1000.0, b / 95.0) >= 16000.0;
        // Out of range is -1 in both tables, so it cannot be taken for the -2 of an interpolated
        // band.
        EXPECT_EQ (w.bLo[(size_t) b] == -1, out) << b;
        EXPECT_EQ (w.bHi[(size_t) b] == -1, out) << b;
    }
    // The band edges rest on this factor, so a pow() that rounds differently shows up here.
    EXPECT_EQ (std::pow (1000.0, 0.5 / 95.0), 1.037025590866764);
}

TEST (Win, PeakLimitWidths)
{
    // The widths fit a tenth of the bin number, rounded and held between 8 and 48: bin 85 gives
    // 8.5 and so 9, bin 474 gives 47.4 and so 47.
    const auto w = make (2, 48000.0);
    for (int k = 0; k <= 84; ++k)
        EXPECT_EQ (w.wPk[k], 8) << k;
    EXPECT_EQ (w.wPk[85], 9);
    EXPECT_EQ (w.wPk[94], 9);
    EXPECT_EQ (w.wPk[95], 10);
    EXPECT_EQ (w.wPk[474], 47);
    for (int k = 475; k <= w.half; ++k)
        EXPECT_EQ (w.wPk[k], 48) << k;
}

TEST (Win, ClearForgetsRunningStateButKeepsTheProfile)
{
    auto w = make (0, 48000.0);
    w.noise[3] = 0.5;
    w.gain[3] = 0.1;
    w.inL[7] = 1.0;
    w.frames = 4;
    w.pos = 12;
    w.sm[2] = 3.0;
    w.ns = 5;
    w.clear();
    EXPECT_EQ (w.noise[3], 0.5);
    EXPECT_EQ (w.ns, 5);
    EXPECT_EQ (w.inL[7], 0.0);
    EXPECT_EQ (w.sm[2], 0.0);
    EXPECT_EQ (w.frames, 0);
    EXPECT_EQ (w.pos, 0);
    for (int k = 0; k < w.nb; ++k)
    {
        EXPECT_EQ (w.gain[k], 1.0);
        // Any finite level is below infinity, so a running minimum needs no special first step.
        EXPECT_TRUE (std::isinf (w.minSt[k]));
    }
}

TEST (Win, SmoothingWidthsEvaluateLeftToRightAtExactTies)
{
    // Rows where another order of the same sum lands on the other side of an integer.
    struct Row { double fs; int quality; float smoothing; int bin; int width; };
    // The widths fit smoothing * (20 Hz + 3 % of the bin's frequency), counted in bins and
    // rounded. The first row is 0.5 * (1.28 + 9.72) = 5.5 and gives 6; the 72 % row is 1.5 on
    // paper but falls just below it in floating point and gives 1.
    const Row rows[] = {
        { 16000.0, 0, 50.0f, 324, 6 },
        { 32000.0, 0, 50.0f, 212, 4 },
        { 64000.0, 0, 25.0f, 56, 1 },
        { 48000.0, 1, 72.0f, 41, 1 },
        { 16000.0, 1, 8.0f, 123, 1 },
        { 48000.0, 2, 18.0f, 1332, 7 },
        { 64000.0, 1, 98.0f, 812, 25 },
    };
    for (const auto& row : rows)
    {
        auto w = make (row.quality, row.fs);
        w.makeWidths (row.smoothing);
        EXPECT_EQ (w.wSm[row.bin], row.width) << row.fs << " " << row.smoothing << " " << row.bin;
    }
}

TEST (Win, SmoothingWidthsStayWithinZeroAndSixtyFour)
{
    auto w = make (2, 96000.0);
    w.makeWidths (100.0f);
    // 20 Hz is 1.7 bins of 11.72 Hz, so bin 0 gets 2. The top bin would come to about 125 and is
    // held at 64.
    EXPECT_EQ (w.wSm[0], (int) std::floor (20.0 / w.binHz + 0.5));
    EXPECT_EQ (w.wSm[w.half], 64);
    const auto full = w.wSm;

    w.makeWidths (250.0f);   // beyond the range: as 100 %
    EXPECT_EQ (w.wSm, full);
    // The key keeps the setting as it was given, although the widths are those of 100 %.
    EXPECT_EQ (w.wKey, 250.0f);

    for (float below : { -0.01f, -50.0f, -1000.0f })
    {
        w.makeWidths (below);   // below the range: no smoothing across bins
        for (int k = 0; k <= w.half; ++k)
            ASSERT_EQ (w.wSm[k], 0) << below << " at " << k;
    }
}

TEST (Win, FloorFollowsReductionAndTilt)
{
    auto w = make (2, 48000.0);
    // The first bin at or above 20 kHz: 20000 / 11.72 is 1706.7, so bin 1707.
    const int at20k = (int) std::ceil (20000.0 / w.binHz);
    const double full = std::pow (10.0, -30.0 / 20.0);

    w.makeFloor (30.0f, 0.0f);
    EXPECT_NEAR (w.floor[0], full, 1e-15);
    EXPECT_NEAR (w.floor[at20k], full, 1e-15);

    w.makeFloor (30.0f, 100.0f);   // spares the highs
    EXPECT_NEAR (w.floor[0], full, 1e-15);
    // A floor of 1.0 means that the bin cannot be turned down at all.
    EXPECT_EQ (w.floor[at20k], 1.0);
    EXPECT_EQ (w.floor[w.half], 1.0);

    w.makeFloor (30.0f, -100.0f);   // spares the lows
    EXPECT_EQ (w.floor[0], 1.0);
    EXPECT_NEAR (w.floor[at20k], full, 1e-15);

    w.makeFloor (0.0f, 37.0f);
    for (int k = 0; k <= w.half; ++k)
        ASSERT_EQ (w.floor[k], 1.0);
}

TEST (Win, RunningSumsMatchOneSerialPassAtEveryLength)
{
    for (const int count : { 0, 1, 3, 4, 7, 8, 513, 1025, 4097 })
    {
        // One more sum than values, as sums[k] covers the values before k. The -1 shows an entry
        // that was not written.
        std::vector<double> values ((size_t) count), sums ((size_t) count + 1, -1.0);
        for (int k = 0; k < count; ++k)
            values[(size_t) k] = -20.0 + std::sin (k * 0.37);
        denoise::runningSums (values.data(), sums.data(), count);
        double serial = 0.0;
        EXPECT_EQ (sums[0], 0.0);
        for (int k = 0; k < count; ++k)
        {
            serial += values[(size_t) k];
            // The tolerance grows with the sum, since adding in another order changes the last
            // digits.
            ASSERT_NEAR (sums[(size_t) k + 1], serial, 1e-12 * std::abs (serial)) << count << " at " << k;
        }
    }
}
