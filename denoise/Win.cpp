/*
 * Builds the sizes, tables and starting state of the noise reducer for one window length, and
 * holds the helpers for sums over neighbouring bins. The constructor sizes the arrays, fills the
 * window, peak-limit and band tables, and ends with clear(). makeWidths() and makeFloor() remake
 * their tables when a setting differs from its stored key. Neighbour sums take three steps:
 * groupStretches() finds runs of bins with equal offsets, runningSums() adds up the values, and
 * neighbourhoodSums() takes one difference per bin.
 */
#include "Win.h"

#include <fx/Wide.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace denoise
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double ln10 = 2.302585092994046;

int roundedWindows (double seconds, double hopT)
{
    return std::max (2, (int) std::floor (seconds / hopT + 0.5));
}

double biasFor (int base)
{
    if (base == 1024)
        return 1.5;
    if (base == 2048)
        return 1.78;
    return 2.25;
}
} // namespace

// Spans cut off at the ends have offsets of their own and stand alone: 8 bins with half-width 2
// give the stretches 0, 1, 2 ... 5, 6 and 7.
int groupStretches (const int* lo, const int* hi, const int* widths, int from, int to, Stretch* out)
{
    int count = 0;
    for (int k = from; k < to; ++k)
    {
        const bool ownBin = widths != nullptr && widths[k] == 0;
        Stretch* last = count > 0 ? out + count - 1 : nullptr;
        if (last != nullptr && last->lo == lo[k] - k && last->hi == hi[k] - k && last->own == ownBin)
        {
            last->last = k + 1;
            continue;
        }
        out[count++] = Stretch { k, k + 1, lo[k] - k, hi[k] - k, ownBin };
    }
    return count;
}

ORVEL_WIDE void neighbourhoodSums (const double* __restrict sums, const double* __restrict values,
                                   const Stretch* stretches, int count, double* __restrict out)
{
    for (int s = 0; s < count; ++s)
    {
        const Stretch& stretch = stretches[s];
        if (stretch.own)
        {
            // Copied rather than taken as a difference of running sums, which would add rounding
            // error.
            for (int k = stretch.first; k < stretch.last; ++k)
                out[k] = values[k];
            continue;
        }
        // The offsets go into the pointers once per stretch: for bin 10 with offsets -2 and 2 the
        // loop takes sums[13] - sums[8], the values 8 ... 12.
        const double* upper = sums + stretch.hi + 1;
        const double* lower = sums + stretch.lo;
        for (int k = stretch.first; k < stretch.last; ++k)
            out[k] = upper[k] - lower[k];
    }
}

namespace
{
ORVEL_WIDE void raise (double* __restrict values, int count, double by)
{
    for (int k = 0; k < count; ++k)
        values[k] += by;
}
} // namespace

void runningSums (const double* __restrict values, double* __restrict sums, int count)
{
    sums[0] = 0.0;
    const int q = count / 4;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    for (int k = 0; k < q; ++k)
    {
        sums[k + 1] = a += values[k];
        sums[q + k + 1] = b += values[q + k];
        sums[2 * q + k + 1] = c += values[2 * q + k];
        sums[3 * q + k + 1] = d += values[3 * q + k];
    }
    // The last quarter also takes the remainder: 10 values make quarters of 2, 2, 2 and 4.
    for (int k = 4 * q; k < count; ++k)
        sums[k + 1] = d += values[k];
    // Runs in rising order, since a quarter is raised by the last sum of the one before it, which
    // must be complete by then.
    for (int part = 1; part < 4; ++part)
    {
        const int from = part * q + 1, to = part < 3 ? (part + 1) * q + 1 : count + 1;
        raise (sums + from, to - from, sums[part * q]);
    }
}

int windowLength (int base, double fs)
{
    if (fs > 140000.0)
        return base * 4;
    if (fs > 70000.0)
        return base * 2;
    return base;
}

Win::Win (int n, int base, double fs)
    : size (n),
      mask (n - 1),
      hop (n / 4),
      half (n / 2),
      nb (n / 2 + 1),
      hopT ((double) (n / 4) / fs),
      binHz (fs / (double) n),
      spectrum (n)
{
    win.assign ((size_t) n, 0.0);
    for (auto* ring : { &inL, &inR, &outL, &outR })
        ring->assign ((size_t) n, 0.0);
    for (auto* bins : { &psd, &noise, &floor, &prior, &gain, &nextGain, &tmp, &acc, &sm, &actMin, &minSt, &nAd, &lg, &biased,
                        &logF, &sacc })
        bins->assign ((size_t) nb, 0.0);
    cs.assign ((size_t) nb + 1, 0.0);
    psdSums.assign ((size_t) nb + 1, 0.0);
    store.assign ((size_t) (STORE_ROWS * nb), 0.0);
    seg.assign ((size_t) (MAX_SEGMENTS * nb), 0.0);
    logArg.assign ((size_t) nb, 1.0);
    logOf.assign ((size_t) nb, std::log (1.0));
    wSm.assign ((size_t) nb, 0);
    wPk.assign ((size_t) nb, 0);
    smLo.assign ((size_t) nb, 0);
    smHi.assign ((size_t) nb, 0);
    smCount.assign ((size_t) nb, 0.0);
    span.assign ((size_t) nb, 0.0);
    pkLo.assign ((size_t) nb, 0);
    pkHi.assign ((size_t) nb, 0);
    pkShare.assign ((size_t) nb, 0.0);
    pkFirst.assign ((size_t) nb, 0);
    pkLast.assign ((size_t) nb, 0);
    drop.assign ((size_t) nb, 0.0);
    lowered.assign ((size_t) (PEAK_PASSES * nb), 0);
    smStretches.assign ((size_t) nb, Stretch());
    pkStretches.assign ((size_t) nb, Stretch());

    sub = roundedWindows (0.25, hopT);
    warm = roundedWindows (0.12, hopT);
    aS = std::exp (-hopT / 0.12);
    // Chosen by base, not by n: a window doubled for a high sample rate lasts as long as before
    // and keeps the same bias.
    bias = biasFor (base);
    refDb = 10.0 * std::log10 (2.0 * n / (pi * pi));

    fillTables();
    fillBands();
    clear();
}

void Win::fillTables()
{
    const double lnThousand = std::log (1000.0);
    synthesis.assign ((size_t) size, 0.0);
    for (int i = 0; i < size; ++i)
    {
        win[(size_t) i] = std::sin (pi * (i + 0.5) / size);
        synthesis[(size_t) i] = win[(size_t) i] * (0.5 / size);
    }
    for (int k = 0; k < nb; ++k)
    {
        // The inner max keeps bin 0 from taking the logarithm of 0. Bins below 20 Hz give 0, and
        // 632 Hz, halfway on the log scale, gives 0.5.
        logF[(size_t) k] = std::clamp (std::log (std::max (1.0, k * binHz) / 20.0) / lnThousand, 0.0, 1.0);
        wPk[(size_t) k] = std::clamp ((int) std::floor (0.1 * k + 0.5), 8, 48);
        // Bin 0 is left out of the spans. Bin 200 has half-width 20, so it covers 180 ... 220 and
        // its share is 1/41.
        pkLo[(size_t) k] = std::max (1, k - wPk[(size_t) k]);
        pkHi[(size_t) k] = std::min (half, k + wPk[(size_t) k]);
        pkShare[(size_t) k] = 1.0 / (pkHi[(size_t) k] - pkLo[(size_t) k] + 1);
    }
    pkStretchCount = groupStretches (pkLo.data(), pkHi.data(), nullptr, 1, nb, pkStretches.data());
    // Starts beyond the last bin so that min can lower it. Bin 0 lies in no span and keeps first
    // nb and last 0, an empty range.
    std::fill (pkFirst.begin(), pkFirst.end(), nb);
    for (int k = 1; k < nb; ++k)
        for (int i = pkLo[(size_t) k]; i <= pkHi[(size_t) k]; ++i)
        {
            pkFirst[(size_t) i] = std::min (pkFirst[(size_t) i], k);
            pkLast[(size_t) i] = std::max (pkLast[(size_t) i], k);
        }
}

void Win::fillBands()
{
    const double r = std::pow (1000.0, 0.5 / 95.0);
    for (int b = 0; b < BANDS; ++b)
    {
        const double fc = 20.0 * std::pow (1000.0, b / 95.0);
        const double xc = fc / binHz;
        const double x0 = fc / r / binHz;
        const double x1 = fc * r / binHz;
        bFr[(size_t) b] = 0.0;
        if (xc >= half)
        {
            bLo[(size_t) b] = bHi[(size_t) b] = -1;
        }
        else if (x1 - x0 < 1.5)
        {
            // A narrow band may hold no whole bin, so it is read between two: with 2048 samples at
            // 48 kHz, 20 Hz lies at 0.853, between bins 0 and 1.
            bLo[(size_t) b] = (int) std::floor (xc);
            bHi[(size_t) b] = -2;
            bFr[(size_t) b] = xc - std::floor (xc);
        }
        else
        {
            // With the same window, the 20 kHz band covers bins 823 ... 884.
            bLo[(size_t) b] = (int) std::ceil (x0);
            bHi[(size_t) b] = std::min (half, (int) std::floor (x1));
        }
    }
}

void Win::clear()
{
    for (auto* ring : { &inL, &inR, &outL, &outR })
        std::fill (ring->begin(), ring->end(), 0.0);
    for (auto* v : { &prior, &acc, &sm, &actMin, &nAd, &store })
        std::fill (v->begin(), v->end(), 0.0);
    std::fill (gain.begin(), gain.end(), 1.0);
    std::fill (minSt.begin(), minSt.end(), std::numeric_limits<double>::infinity());
    pos = opos = fill = frames = cnt = 0;
    tn = tv = su = sf = tt = 0;
}

void Win::makeWidths (float smoothing)
{
    if (smoothing == wKey)
        return;
    wKey = smoothing;
    const double r = smoothing > 0.0f ? std::min ((double) smoothing, 100.0) / 100.0 : 0.0;
    for (int k = 0; k < nb; ++k)
    {
        // At SMOOTHING 50 with bins 23.44 Hz apart, bins 0 ... 4 get width 0 and bin 1000 gets 15.
        const int width = std::min (64, (int) std::floor (20.0 * r / binHz + 0.5 + 0.03 * r * k));
        wSm[(size_t) k] = width;
        smLo[(size_t) k] = std::max (0, k - width);
        smHi[(size_t) k] = std::min (half, k + width);
        smCount[(size_t) k] = width != 0 ? smHi[(size_t) k] - smLo[(size_t) k] + 1 : 1;
    }
    smStretchCount = groupStretches (smLo.data(), smHi.data(), wSm.data(), 0, nb, smStretches.data());
}

void Win::makeFloor (float reduction, float tilt)
{
    if (reduction == redKey && tilt == tiltKey)
        return;
    redKey = reduction;
    tiltKey = tilt;
    const double t = tilt / 100.0;
    const double d = -(double) reduction * ln10 / 20.0;
    for (int k = 0; k < nb; ++k)
    {
        // The share of the cut that a bin takes: with REDUCTION 12 and TILT 50, 20 kHz takes half,
        // 6 dB, for a floor of 0.501, while 20 Hz takes all 12 dB, for 0.251.
        const double keep = t >= 0.0 ? 1.0 - t * logF[(size_t) k] : 1.0 + t * (1.0 - logF[(size_t) k]);
        floor[(size_t) k] = std::exp (d * keep);
    }
}

} // namespace denoise
