#include "AdaptiveFloor.h"
#include "Engine.h"

#include <fx/Wide.h>

#include <algorithm>
#include <utility>

namespace denoise
{

namespace
{
constexpr int warmupWindows = 4;    // windows after a clear that are never heard
// Power per bin (engine scale) below which a window counts as near-silent: about -130 dB re full scale,
// below any real recording's noise, so digital fades and dither-free silence never move the state.
constexpr double quietPerBin = 1e-13;
constexpr double epsilon = 1e-30;      // keeps the ratio finite where the noise estimate is 0
constexpr double gammaCap = 1e9;       // largest a-posteriori ratio used (+90 dB): keeps the prior finite
// The quick estimate fastSlope * (post - fastOffset) lets a bin standing clearly above the raised noise
// (post above 4, about 7 dB) open at once instead of waiting for the slow decision-directed estimate.
constexpr double fastSlope = 0.15, fastOffset = 4.0;
constexpr double xiFloor = 0.001;      // smallest a-priori ratio (-30 dB): no gain below 0.000999 before the floor
constexpr double priorCap = 1e6;       // largest stored a-priori state (+60 dB)
constexpr double checkLimit = 1e9;     // summed gains outside 0 ... 1e9 mean the window state went wrong
/** Whether the sum of l * l + r * r over the ring is not 0. Every term is >= 0 (or NaN), so the sum is 0
    exactly when every term is, and the first term that is not 0 decides. */
bool hasEnergy (const double* inL, const double* inR, int count)
{
    for (int j = 0; j < count; ++j)
        if (inL[j] * inL[j] + inR[j] * inR[j] != 0.0)
            return true;
    return false;
}

/** The gain rule's per-bin arithmetic from the sums over each smoothing span. The minima and maxima are
    written out as the selects std::min and std::max make, (b < a ? b : a) and (a < b ? b : a), with
    every operand worked out first: selects between the compared values become vector minima and maxima
    of the same result bit for bit, so the loop vectorises. */
ORVEL_WIDE void wienerGains (const double* __restrict span, const double* __restrict spanCount,
                             const double* __restrict nz, const double* __restrict floor, double* __restrict prior,
                             double* __restrict tmp, int count, double thr, double beta)
{
    const double keep = beta, fresh = 1.0 - beta;
    for (int k = 0; k < count; ++k)
    {
        // The span's mean power (span over its bin count) over the scaled noise, in one division.
        const double ratio = span[k] / (spanCount[k] * (thr * nz[k] + epsilon));
        const double gamma = gammaCap < ratio ? gammaCap : ratio;
        // gamma > 1 exactly when gamma - 1 > 0 (NaN fails both), so this is (gamma > 1 ? gamma - 1 : 0).
        const double above = gamma - 1.0;
        const double post = 0.0 < above ? above : 0.0;
        const double fast = fastSlope * (post - fastOffset);
        const double mixed = fresh * post + keep * prior[k];
        const double raised = mixed < fast ? fast : mixed;
        const double xi = raised < xiFloor ? xiFloor : raised;
        const double g = xi / (1.0 + xi);
        const double next = g * g * gamma;
        prior[k] = priorCap < next ? priorCap : next;
        tmp[k] = g < floor[k] ? floor[k] : g;
    }
}

/** The sum of count values, added four side by side (the additions do not wait on each other). */
ORVEL_WIDE double sumOf (const double* __restrict values, int count)
{
    double lanes[4] = {};
    int k = 0;
    for (; k + 4 <= count; k += 4)
        for (int l = 0; l < 4; ++l)
            lanes[l] += values[k + l];
    for (; k < count; ++k)
        lanes[0] += values[k];
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

/** One step of the gains (from) toward `want` (across: the 1-2-1 mean of tmp) into `to`, for bins 1 ... half - 1. */
ORVEL_WIDE void stepGains (const double* __restrict tmp, const double* __restrict from, double* __restrict to,
                           int half, bool across, double aAtt, double aRel)
{
    for (int k = 1; k < half; ++k)
    {
        const double cur = tmp[k];
        const double want = across ? 0.25 * tmp[k + 1] + (0.5 * cur + 0.25 * tmp[k - 1]) : cur;
        const double rate = want > from[k] ? aAtt : aRel;
        to[k] = from[k] + rate * (want - from[k]);
    }
}

} // namespace

void Engine::analyse (Win& w)
{
    if (! transformInput (w))
    {
        w.frames = warmupWindows;
        return;
    }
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
        settleReduction();   // the last good window's gains are still in place
        w.clear();
        useProfile (w);
        return;
    }
    resynthesise (w);
    publishBands (w, nz);
}

bool Engine::transformInput (Win& w)
{
    if (! hasEnergy (w.inL.data(), w.inR.data(), w.size))
        return false;
    // The last N samples windowed, oldest first: the rings from pos on, wrapping.
    w.spectrum.analyse (w.inL.data(), w.inR.data(), w.pos, w.win.data());
    return true;
}

double Engine::powerSpectrum (Win& w)
{
    w.spectrum.binPowers (w.psd.data());
    // The running sums serve the gain rule's smoothing too; their last is the window's total.
    runningSums (w.psd.data(), w.psdSums.data(), w.nb);
    return w.psdSums[(size_t) w.nb];
}

void Engine::gainRule (Win& w, const double* nz)
{
    double* span = w.span.data();
    neighbourhoodSums (w.psdSums.data(), w.psd.data(), w.smStretches.data(), w.smStretchCount, span);
    wienerGains (span, w.smCount.data(), nz, w.floor.data(), w.prior.data(), w.tmp.data(), w.nb, thr, beta);
}

/** The next gains, into the spare row; they replace the gains only when their sum passes the check, so a
    window that fails leaves the last good window's gains in place. */
bool Engine::smoothGains (Win& w)
{
    const int half = w.half;
    const double* tmp = w.tmp.data();
    const double* from = w.gain.data();
    double* to = w.nextGain.data();
    const bool across = soft && ! learning;
    // The ends have themselves as the missing neighbour.
    auto step = [&] (int k, double prev, double next) {
        const double cur = tmp[k];
        const double want = across ? 0.25 * next + (0.5 * cur + 0.25 * prev) : cur;
        const double rate = want > from[k] ? aAtt : aRel;
        to[k] = from[k] + rate * (want - from[k]);
    };
    step (0, tmp[0], half > 0 ? tmp[1] : tmp[0]);
    stepGains (tmp, from, to, half, across, aAtt, aRel);
    if (half > 0)
        step (half, tmp[half - 1], tmp[half]);
    const double total = sumOf (to, half + 1);
    if (! (total >= 0.0 && total < checkLimit))
        return false;
    std::swap (w.gain, w.nextGain);
    return true;
}

void Engine::resynthesise (Win& w)
{
    w.spectrum.applyGains (w.gain.data());
    w.spectrum.addTo (w.outL.data(), w.outR.data(), w.opos, w.synthesis.data());
}

} // namespace denoise
