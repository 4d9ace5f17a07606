#include "AdaptiveFloor.h"
#include "Engine.h"

#include <algorithm>

namespace denoise
{

namespace
{
constexpr int warmupWindows = 4;    // windows after a clear that are never heard
constexpr double quietPerBin = 1e-13;
constexpr double epsilon = 1e-30;
constexpr double gammaCap = 1e9;
constexpr double fastSlope = 0.15, fastOffset = 4.0;
constexpr double xiFloor = 0.001;
constexpr double priorCap = 1e6;
constexpr double checkLimit = 1e9;
/** Adds the windowed block into the output ring, starting at position `at`; four overlapping sine
    windows squared sum to 2, hence the 0.5. */
void overlapAdd (const double* __restrict block, const double* __restrict win, double* __restrict ring, int at,
                 int n)
{
    const int first = n - at;
    for (int k = 0; k < first; ++k)
        ring[at + k] += block[k] * win[k] * 0.5;
    for (int k = first; k < n; ++k)
        ring[k - first] += block[k] * win[k] * 0.5;
}
} // namespace

void Engine::analyse (Win& w)
{
    if (! windowInput (w))
    {
        w.frames = warmupWindows;
        return;
    }
    w.fft.run (w.re.data(), w.im.data(), false);
    const double tot = powerSpectrum (w);

    const bool heard = w.frames >= warmupWindows && tot > w.nb * quietPerBin;
    if (w.frames < warmupWindows)   // only whether it has reached 4 matters; never let it overflow
        ++w.frames;
    if (heard)
        updateAdaptiveFloor (w);

    const double* nz = useAdaptive ? w.nAd.data() : w.noise.data();
    if (learning)
    {
        if (heard)
            learnWindow (w);
        std::fill (w.tmp.begin(), w.tmp.end(), 1.0);
    }
    else
    {
        gainRule (w, nz);
    }

    if (! smoothGains (w))
    {
        w.clear();
        useProfile (w);
        return;
    }
    resynthesise (w);
    publishBands (w, nz);
}

bool Engine::windowInput (Win& w)
{
    const double* __restrict inL = w.inL.data();
    const double* __restrict inR = w.inR.data();
    const double* __restrict win = w.win.data();
    double* __restrict re = w.re.data();
    double* __restrict im = w.im.data();
    double energy = 0.0;
    // Oldest sample first: the ring from pos to its end, then from its start.
    for (int k = 0, j = w.pos, end = w.size - w.pos; k < w.size; ++k, ++j)
    {
        if (k == end)
            j = 0;
        re[k] = inL[j] * win[k];
        im[k] = inR[j] * win[k];
        energy += inL[j] * inL[j] + inR[j] * inR[j];
    }
    return energy != 0.0;
}

double Engine::powerSpectrum (Win& w)
{
    const double* re = w.re.data();
    const double* im = w.im.data();
    double* psd = w.psd.data();
    const double scale = 2.0 * w.size;
    double tot = 0.0;
    for (int k = 0; k <= w.half; ++k)
    {
        const int j = (w.size - k) & w.mask;
        psd[k] = (re[k] * re[k] + im[k] * im[k] + re[j] * re[j] + im[j] * im[j]) / scale;
        tot += psd[k];
    }
    return tot;
}

void Engine::gainRule (Win& w, const double* nz)
{
    const int half = w.half;
    const double* psd = w.psd.data();
    const double* floor = w.floor.data();
    const int* wSm = w.wSm.data();
    double* cs = w.cs.data();
    double* prior = w.prior.data();
    double* tmp = w.tmp.data();

    cs[0] = 0.0;
    for (int k = 0; k <= half; ++k)
        cs[k + 1] = cs[k] + psd[k];

    const double keep = beta, fresh = 1.0 - beta;
    for (int k = 0; k <= half; ++k)
    {
        const int width = wSm[k];
        double ps = psd[k];
        if (width != 0)
        {
            const int lo = std::max (0, k - width);
            const int hi = std::min (half, k + width);
            ps = (cs[hi + 1] - cs[lo]) / (hi - lo + 1);
        }
        const double gamma = std::min (ps / (thr * nz[k] + epsilon), gammaCap);
        const double post = gamma > 1.0 ? gamma - 1.0 : 0.0;
        const double fast = fastSlope * (post - fastOffset);
        double xi = fresh * post + keep * prior[k];
        xi = std::max (xi, fast);
        xi = std::max (xi, xiFloor);
        const double g = xi / (1.0 + xi);
        prior[k] = std::min (g * g * gamma, priorCap);
        tmp[k] = std::max (g, floor[k]);
    }
}

bool Engine::smoothGains (Win& w)
{
    const int half = w.half;
    const double* tmp = w.tmp.data();
    double* gains = w.gain.data();
    const bool across = soft && ! learning;
    double prev = tmp[0];
    double total = 0.0;
    for (int k = 0; k <= half; ++k)
    {
        const double cur = tmp[k];
        const double next = k < half ? tmp[k + 1] : cur;
        const double want = across ? 0.25 * next + (0.5 * cur + 0.25 * prev) : cur;
        const double rate = want > gains[k] ? aAtt : aRel;
        gains[k] = gains[k] + rate * (want - gains[k]);
        prev = cur;
        total += gains[k];
    }
    return total >= 0.0 && total < checkLimit;
}

void Engine::resynthesise (Win& w)
{
    const int n = w.size, half = w.half;
    const double* gains = w.gain.data();
    const double* win = w.win.data();
    double* re = w.re.data();
    double* im = w.im.data();

    re[0] *= gains[0];
    im[0] *= gains[0];
    re[half] *= gains[half];
    im[half] *= gains[half];
    for (int k = 1; k < half; ++k)
    {
        re[k] *= gains[k];
        im[k] *= gains[k];
        re[n - k] *= gains[k];
        im[n - k] *= gains[k];
    }
    w.fft.run (re, im, true);

    overlapAdd (re, win, w.outL.data(), w.opos, n);
    overlapAdd (im, win, w.outR.data(), w.opos, n);
}

} // namespace denoise
