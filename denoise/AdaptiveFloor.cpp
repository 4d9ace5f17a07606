#include "AdaptiveFloor.h"

#include "Win.h"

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

void track (Win& w)
{
    const double* __restrict psd = w.psd.data();
    double* __restrict sm = w.sm.data();
    double* __restrict actMin = w.actMin.data();
    const double aS = w.aS, rest = 1.0 - w.aS;
    for (int k = 0; k < w.nb; ++k)
    {
        const double smoothed = aS * sm[k] + rest * psd[k];
        sm[k] = smoothed;
        actMin[k] = smoothed < actMin[k] ? smoothed : actMin[k];
    }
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
    double* lg = w.lg.data();
    for (int k = 0; k < w.nb; ++k)
        lg[k] = std::log ((actMin[k] < minSt[k] ? actMin[k] : minSt[k]) * b + 1e-30);
}

/** Lowers every bin standing more than ln 2 above the mean log of its neighbourhood, in passes whose
    sums are taken at the start of the pass. Sums below the first bin lowered in a pass stay valid for
    the next one, and a pass that lowers nothing leaves every later pass nothing to do. */
void limitPeaks (Win& w)
{
    const int half = w.half;
    double* lg = w.lg.data();
    double* cs = w.cs.data();
    const int* wPk = w.wPk.data();
    cs[0] = 0.0;
    int from = 0;
    for (int pass = 0; pass < limitPasses; ++pass)
    {
        for (int k = from; k <= half; ++k)
            cs[k + 1] = cs[k] + lg[k];
        int firstLowered = -1;
        for (int k = 1; k <= half; ++k)
        {
            const int lo = std::max (1, k - wPk[k]);
            const int hi = std::min (half, k + wPk[k]);
            const double top = (cs[hi + 1] - cs[lo]) / (hi - lo + 1) + ln2;
            if (lg[k] > top)
            {
                lg[k] = top;
                if (firstLowered < 0)
                    firstLowered = k;
            }
        }
        if (firstLowered < 0)
            return;
        from = firstLowered;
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
    double* nAd = w.nAd.data();
    const double* lg = w.lg.data();
    for (int k = 1; k <= w.half; ++k)
        nAd[k] = std::exp (lg[k]);
    nAd[0] = nAd[1];
}

} // namespace denoise
