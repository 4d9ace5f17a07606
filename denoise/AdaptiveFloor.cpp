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

/** minSt[k] lowered to stored[k] where that is smaller, as a select (noise makes a branch a coin toss). */
ORVEL_WIDE void lowerTo (const double* __restrict stored, double* __restrict minSt, int count)
{
    for (int k = 0; k < count; ++k)
        minSt[k] = stored[k] < minSt[k] ? stored[k] : minSt[k];
}

void storeSubWindow (Win& w)
{
    const int nb = w.nb;
    std::copy (w.actMin.begin(), w.actMin.end(), w.store.begin() + (long) w.su * nb);
    w.su = (w.su + 1) % STORE_ROWS;
    if (w.sf < STORE_ROWS)
        ++w.sf;
    std::copy (w.store.begin(), w.store.begin() + nb, w.minSt.begin());
    for (int row = 1; row < w.sf; ++row)
        lowerTo (w.store.data() + (long) row * nb, w.minSt.data(), nb);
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
    and one over their count, plus the margin), where it stands above, for the count bins given, and writes
    the change into drop[k] (0, or negative where lowered); true when a bin was lowered. lg[k] > top is
    top < lg[k], so the select keeps lg[k] wherever either is not a number. */
ORVEL_WIDE bool lowerPeaks (const double* __restrict diff, const double* __restrict share, double* __restrict lg,
                            double* __restrict drop, int count)
{
    long long lowered = 0;   // a mask per lane, which vectorises where a bool does not
    for (int k = 0; k < count; ++k)
    {
        const double top = diff[k] * share[k] + ln2, v = lg[k];
        lowered |= top < v ? -1 : 0;
        const double limited = top < v ? top : v;
        drop[k] = limited - v;
        lg[k] = limited;
    }
    return lowered != 0;
}

/** The bins from ... to - 1 whose drop is negative, into `at`; how many. Four at a time, since lowered
    bins are few. */
int collectDrops (const double* drop, int from, int to, int* at)
{
    int found = 0;
    int k = from;
    for (; k + 4 <= to; k += 4)
        if (std::min (std::min (drop[k], drop[k + 1]), std::min (drop[k + 2], drop[k + 3])) < 0.0)
            for (int j = k; j < k + 4; ++j)
                if (drop[j] < 0.0)
                    at[found++] = j;
    for (; k < to; ++k)
        if (drop[k] < 0.0)
            at[found++] = k;
    return found;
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

/** A pass after the first, from the bins the pass before lowered (`lowered`, count of them): only the
    neighbourhoods that hold one of them change their sums (span), by the drops there, so only their bins
    can stand above their new limit. Writes the bins this pass lowers into `next`; returns how many. */
int lowerAgain (Win& w, const int* lowered, int count, int* next)
{
    double* span = w.span.data();
    double* lg = w.lg.data();
    double* drop = w.drop.data();
    const int* first = w.pkFirst.data();
    const int* last = w.pkLast.data();
    for (int n = 0; n < count; ++n)
    {
        const int i = lowered[n];
        for (int k = first[i]; k <= last[i]; ++k)
            span[k] += drop[i];
    }
    int found = 0;
    for (int n = 0; n < count; ++n)
    {
        const int i = lowered[n];
        for (int k = first[i]; k <= last[i]; ++k)
        {
            const double top = span[k] * w.pkShare[(size_t) k] + ln2;
            if (top < lg[k])
            {
                drop[k] = top - lg[k];
                lg[k] = top;
                next[found++] = k;
            }
        }
    }
    return found;
}

/** Lowers every bin standing more than ln 2 above the mean log of its neighbourhood, in passes whose
    sums are taken at the start of the pass: each pass limits against one set of sums and makes the next.
    The first pass sums every neighbourhood; the later ones follow the few bins lowered. Returns how many
    entries `lowered` holds: every bin lowered, once per pass that lowered it. */
int limitPeaks (Win& w)
{
    const int half = w.half;
    double* lg = w.lg.data();
    double* span = w.span.data();
    double* sums = w.cs.data();
    int* lowered = w.lowered.data();
    runningSums (lg, sums, half + 1);
    neighbourhoodSums (sums, lg, w.pkStretches.data(), w.pkStretchCount, span);
    if (! lowerPeaks (span + 1, w.pkShare.data() + 1, lg + 1, w.drop.data() + 1, half))
        return 0;
    int from = 0, count = collectDrops (w.drop.data(), 1, half + 1, lowered);
    for (int pass = 1; pass < PEAK_PASSES && count > from; ++pass)
    {
        const int found = lowerAgain (w, lowered + from, count - from, lowered + count);
        from = count;
        count += found;
    }
    return count;
}

/** nAd = exp (lg) above bin 0, bin 0 a copy of bin 1. Where no pass lowered a bin, lg is the log of the
    biased minimum, whose exp is that minimum again (to within rounding), so only the lowered bins take one. */
void floorFromLog (Win& w, int loweredCount)
{
    std::copy (w.biased.begin() + 1, w.biased.end(), w.nAd.begin() + 1);
    for (int n = 0; n < loweredCount; ++n)
    {
        const int k = w.lowered[(size_t) n];
        w.nAd[(size_t) k] = std::exp (w.lg[(size_t) k]);
    }
    w.nAd[0] = w.nAd[1];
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
    floorFromLog (w, limitPeaks (w));
}

} // namespace denoise
