#include "AdaptiveFloor.h"

#include "Win.h"

#include <fx/Wide.h>
#include <fx/WideMath.h>

#include <algorithm>
#include <cmath>

namespace denoise
{

namespace
{
constexpr int limitPasses = 4;
constexpr double ln2 = 0.6931471805599453;   // peak margin: a factor 2 in power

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

/** Lowers lg[k] to its limit, diff[k] * share[k] + ln 2 (the mean log of its neighbourhood from their sum
    and one over their count, plus the margin), where it stands above, for the count bins given; true when
    a bin was lowered. lg[k] > top is top < lg[k], so the select keeps lg[k] wherever either is not a number. */
ORVEL_WIDE bool lowerPeaks (const double* __restrict diff, const double* __restrict share, double* __restrict lg,
                            int count)
{
    long long lowered = 0;   // a mask per lane, which vectorises where a bool does not
    for (int k = 0; k < count; ++k)
    {
        const double top = diff[k] * share[k] + ln2, v = lg[k];
        lowered |= top < v ? -1 : 0;
        lg[k] = top < v ? top : v;
    }
    return lowered != 0;
}

void track (Win& w)
{
    smoothAndHoldMinimum (w.psd.data(), w.sm.data(), w.actMin.data(), w.nb, w.aS);
    if (++w.tv == w.sub)
        storeSubWindow (w);
    if (w.tt < STORE_ROWS * w.sub)
        ++w.tt;
}

ORVEL_WIDE void biasedMinimum (const double* __restrict actMin, const double* __restrict minSt,
                               double* __restrict biased, int count, double b)
{
    for (int k = 0; k < count; ++k)
        biased[k] = (actMin[k] < minSt[k] ? actMin[k] : minSt[k]) * b + 1e-30;
}

void biasedLogMinimum (Win& w)
{
    const double b = 1.0 + (w.bias - 1.0) * w.tt / (double) (STORE_ROWS * w.sub);
    biasedMinimum (w.actMin.data(), w.minSt.data(), w.biased.data(), w.nb, b);
    orvel::fx::logsOfRepeating (w.biased.data(), w.lg.data(), w.nb, w.logArg.data(), w.logOf.data());
}

/** nAd = exp (lg) above bin 0, bin 0 a copy of bin 1. */
void floorFromLog (Win& w)
{
    orvel::fx::expsOfRepeating (w.lg.data() + 1, w.nAd.data() + 1, w.half, w.expArg.data() + 1, w.expOf.data() + 1);
    w.nAd[0] = w.nAd[1];
}

/** Lowers every bin standing more than ln 2 above the mean log of its neighbourhood, in passes whose
    sums are taken at the start of the pass: each pass limits against one set of running sums and makes
    the next. A pass that lowers nothing leaves every later pass nothing to do. */
void limitPeaks (Win& w)
{
    const int half = w.half;
    double* lg = w.lg.data();
    double* diff = w.span.data();
    double* sums = w.cs.data();
    runningSums (lg, sums, half + 1);
    for (int pass = 0; pass < limitPasses; ++pass)
    {
        neighbourhoodSums (sums, lg, w.pkStretches.data(), w.pkStretchCount, diff);
        if (! lowerPeaks (diff + 1, w.pkShare.data() + 1, lg + 1, half))
            return;
        runningSums (lg, sums, half + 1);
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
