#include "AdaptiveFloor.h"

#include "Win.h"

#include <fx/Wide.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace denoise
{

namespace
{
constexpr int limitPasses = 4;
constexpr double ln2 = 0.6931471805599453;   // peak margin: a factor 2 in power

inline bool sameBits (double a, double b)
{
    std::uint64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

/** Running mean of the first windows; true once the warm-up has just ended. */
bool warmUp (Win& w)
{
    const double* psd = w.psd.data();
    double* sm = w.sm.data();
    const double count = (double) (w.tn + 1);
    for (int k = 0; k < w.nb; ++k)
        sm[k] = sm[k] + (psd[k] - sm[k]) / count;
    ++w.tn;
    if (w.tn < w.warm)
        return false;
    w.actMin = w.sm;
    w.tv = 0;
    w.tt = 0;
    return true;
}

void storeSubWindow (Win& w)
{
    const int nb = w.nb;
    std::copy (w.actMin.begin(), w.actMin.end(), w.store.begin() + (long) w.su * nb);
    w.su = (w.su + 1) % STORE_ROWS;
    if (w.sf < STORE_ROWS)
        ++w.sf;
    double* minSt = w.minSt.data();
    std::copy (w.store.begin(), w.store.begin() + nb, w.minSt.begin());
    for (int row = 1; row < w.sf; ++row)
    {
        const double* stored = w.store.data() + (long) row * nb;
        for (int k = 0; k < nb; ++k)
            if (stored[k] < minSt[k])
                minSt[k] = stored[k];
    }
    w.actMin = w.sm;
    w.tv = 0;
}

ORVEL_WIDE void smoothAndHoldMinimum (const double* __restrict psd, double* __restrict sm, double* __restrict actMin,
                                      int count, double aS)
{
    const double rest = 1.0 - aS;
    for (int k = 0; k < count; ++k)
    {
        const double smoothed = aS * sm[k] + rest * psd[k];
        sm[k] = smoothed;
        actMin[k] = smoothed < actMin[k] ? smoothed : actMin[k];
    }
}

/** tops[k] = diff[k] / count[k] + ln 2: the limit over a neighbourhood from its sum of logs. */
ORVEL_WIDE void peakLimits (const double* __restrict diff, const double* __restrict count, double* __restrict tops,
                            int n)
{
    for (int k = 0; k < n; ++k)
        tops[k] = diff[k] / count[k] + ln2;
}

/** Lowers lg[k] to tops[k] where it stands above, for bins 1 ... half, and writes the running sums of the
    result into `sums` (sums[k + 1] = sums[k] + lg[k]) for the next pass. True when a bin was lowered.
    lg[k] > tops[k] is tops[k] < lg[k], so the select keeps lg[k] wherever either is not a number. */
bool lowerPeaks (const double* __restrict tops, double* __restrict lg, double* __restrict sums, int half)
{
    bool lowered = false;
    sums[0] = 0.0;
    sums[1] = sums[0] + lg[0];
    for (int k = 1; k <= half; ++k)
    {
        const double top = tops[k], v = lg[k];
        lowered |= top < v;
        const double limited = top < v ? top : v;
        lg[k] = limited;
        sums[k + 1] = sums[k] + limited;
    }
    return lowered;
}

void track (Win& w)
{
    smoothAndHoldMinimum (w.psd.data(), w.sm.data(), w.actMin.data(), w.nb, w.aS);
    if (++w.tv == w.sub)
        storeSubWindow (w);
    if (w.tt < STORE_ROWS * w.sub)
        ++w.tt;
}

void biasedLogMinimum (Win& w)
{
    const double b = 1.0 + (w.bias - 1.0) * w.tt / (double) (STORE_ROWS * w.sub);
    const double* actMin = w.actMin.data();
    const double* minSt = w.minSt.data();
    double* __restrict lg = w.lg.data();
    double* __restrict arg = w.logArg.data();
    double* __restrict logOf = w.logOf.data();
    for (int k = 0; k < w.nb; ++k)
    {
        const double x = (actMin[k] < minSt[k] ? actMin[k] : minSt[k]) * b + 1e-30;
        if (! sameBits (x, arg[k]))
        {
            arg[k] = x;
            logOf[k] = std::log (x);
        }
        lg[k] = logOf[k];
    }
}

/** nAd = exp (lg) above bin 0, bin 0 a copy of bin 1. */
void floorFromLog (Win& w)
{
    double* __restrict nAd = w.nAd.data();
    const double* __restrict lg = w.lg.data();
    double* __restrict arg = w.expArg.data();
    double* __restrict expOf = w.expOf.data();
    for (int k = 1; k <= w.half; ++k)
    {
        if (! sameBits (lg[k], arg[k]))
        {
            arg[k] = lg[k];
            expOf[k] = std::exp (lg[k]);
        }
        nAd[k] = expOf[k];
    }
    nAd[0] = nAd[1];
}

/** Lowers every bin standing more than ln 2 above the mean log of its neighbourhood, in passes whose
    sums are taken at the start of the pass: each pass limits against one set of running sums and makes
    the next. A pass that lowers nothing leaves every later pass nothing to do. */
void limitPeaks (Win& w)
{
    const int half = w.half;
    double* lg = w.lg.data();
    double* diff = w.span.data();
    double* tops = w.tops.data();
    double* sums = w.cs.data();
    double* next = w.csNext.data();
    sums[0] = 0.0;
    for (int k = 0; k <= half; ++k)
        sums[k + 1] = sums[k] + lg[k];
    for (int pass = 0; pass < limitPasses; ++pass)
    {
        neighbourhoodSums (sums, lg, w.pkStretches.data(), w.pkStretchCount, diff);
        peakLimits (diff + 1, w.pkCount.data() + 1, tops + 1, half);
        if (! lowerPeaks (tops, lg, next, half))
            return;
        std::swap (sums, next);
    }
}
} // namespace

void updateAdaptiveFloor (Win& w)
{
    if (w.tn < w.warm)
    {
        if (! warmUp (w))
            return;
    }
    else
    {
        track (w);
    }

    biasedLogMinimum (w);
    limitPeaks (w);
    floorFromLog (w);
}

} // namespace denoise
