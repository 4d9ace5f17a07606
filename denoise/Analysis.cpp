#include "AdaptiveFloor.h"
#include "Engine.h"

#include <fx/Wide.h>

#include <algorithm>
#include <cstring>
#include <utility>

#if ORVEL_WIDE_GATHERS
#include <immintrin.h>
#endif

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

/** Each slot's power, re[i]^2 + im[i]^2, in the order the transform leaves its slots. */
ORVEL_WIDE void slotPowers (const double* __restrict re, const double* __restrict im, double* __restrict power, int size)
{
    for (int i = 0; i < size; ++i)
        power[i] = re[i] * re[i] + im[i] * im[i];
}

/** psd[k] for k = from ... nb - 1 from the slots' powers of a transform of both channels at once: bin k at
    slot[k], bin n - k (bin 0 for k = 0) at mirror[k]. 2n is a power of two, so multiplying by its inverse
    rounds as dividing does. */
void binPowers (const double* __restrict power, const int* __restrict slot, const int* __restrict mirror,
                double* __restrict psd, int size, int nb, int from = 0)
{
    const double scale = 1.0 / (2.0 * size);
    for (int k = from; k < nb; ++k)
        psd[k] = (power[slot[k]] + power[mirror[k]]) * scale;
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

/** Every slot of a transform held in bit-reversed order times the gain of its bin (bins k and n - k share
    one): a real gain, the same at +f and -f, keeps left and right apart on the way back. */
ORVEL_WIDE void applyGains (double* __restrict re, double* __restrict im, const double* __restrict gains,
                            const int* __restrict binOfSlot, int n, int from = 0)
{
    for (int i = from; i < n; ++i)
    {
        const double g = gains[binOfSlot[i]];
        re[i] *= g;
        im[i] *= g;
    }
}

#if ORVEL_WIDE_GATHERS
// The indexed loads above as gather instructions, four values at a time (AVX2) or eight (AVX-512), which the
// compiler does not make of them. The same operations in the same order: the results match bit for bit.
struct GatherFour
{
    static constexpr int lanes = 4;
    using V = __m256d;
    static inline __attribute__ ((target ("avx2"))) void at (V& into, const double* base, const int* index)
    {
        into = _mm256_i32gather_pd (base, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (index)), 8);
    }
};

struct GatherEight
{
    static constexpr int lanes = 8;
    using V = __m512d;
    static inline __attribute__ ((target ("avx512f"))) void at (V& into, const double* base, const int* index)
    {
        into = _mm512_i32gather_pd (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (index)), base, 8);
    }
};

template <typename Gather>
inline __attribute__ ((always_inline)) void binPowersGathered (const double* power, const int* slot, const int* mirror,
                                                              double* psd, int size, int nb)
{
    using V = typename Gather::V;
    const double scale = 1.0 / (2.0 * size);
    int k = 0;
    for (; k + Gather::lanes <= nb; k += Gather::lanes)
    {
        V a, b;
        Gather::at (a, power, slot + k);
        Gather::at (b, power, mirror + k);
        const V scaled = (a + b) * scale;
        std::memcpy (psd + k, &scaled, sizeof scaled);
    }
    binPowers (power, slot, mirror, psd, size, nb, k);
}

template <typename Gather>
inline __attribute__ ((always_inline)) void applyGainsGathered (double* re, double* im, const double* gains,
                                                               const int* binOfSlot, int n)
{
    using V = typename Gather::V;
    int i = 0;
    for (; i + Gather::lanes <= n; i += Gather::lanes)
    {
        V g, r, m;
        Gather::at (g, gains, binOfSlot + i);
        std::memcpy (&r, re + i, sizeof r);
        std::memcpy (&m, im + i, sizeof m);
        r *= g;
        m *= g;
        std::memcpy (re + i, &r, sizeof r);
        std::memcpy (im + i, &m, sizeof m);
    }
    applyGains (re, im, gains, binOfSlot, n, i);
}

__attribute__ ((target ("avx2"), flatten)) void binPowersByFour (const double* power, const int* slot, const int* mirror,
                                                                 double* psd, int size, int nb)
{
    binPowersGathered<GatherFour> (power, slot, mirror, psd, size, nb);
}

__attribute__ ((target ("avx512f"), flatten)) void binPowersByEight (const double* power, const int* slot,
                                                                     const int* mirror, double* psd, int size, int nb)
{
    binPowersGathered<GatherEight> (power, slot, mirror, psd, size, nb);
}

__attribute__ ((target ("avx2"), flatten)) void applyGainsByFour (double* re, double* im, const double* gains,
                                                                  const int* binOfSlot, int n)
{
    applyGainsGathered<GatherFour> (re, im, gains, binOfSlot, n);
}

__attribute__ ((target ("avx512f"), flatten)) void applyGainsByEight (double* re, double* im, const double* gains,
                                                                      const int* binOfSlot, int n)
{
    applyGainsGathered<GatherEight> (re, im, gains, binOfSlot, n);
}

/** Values per gather instruction the processor takes: 8, 4, or 0 without AVX2. */
int gatherWidth()
{
    if (! orvel::fx::hasAvx2())
        return 0;
    return orvel::fx::hasAvx512() ? 8 : 4;
}
const int gatherLanes = gatherWidth();
#endif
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
    w.fft.forwardScrambledFromRings (w.inL.data(), w.inR.data(), w.pos, w.win.data(), w.re.data(), w.im.data());
    return true;
}

double Engine::powerSpectrum (Win& w)
{
    double* power = w.slotPower.data();
    slotPowers (w.re.data(), w.im.data(), power, w.size);
#if ORVEL_WIDE_GATHERS
    if (gatherLanes == 8)
        binPowersByEight (power, w.binSlot.data(), w.mirrorSlot.data(), w.psd.data(), w.size, w.nb);
    else if (gatherLanes == 4)
        binPowersByFour (power, w.binSlot.data(), w.mirrorSlot.data(), w.psd.data(), w.size, w.nb);
    else
#endif
        binPowers (power, w.binSlot.data(), w.mirrorSlot.data(), w.psd.data(), w.size, w.nb);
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
#if ORVEL_WIDE_GATHERS
    if (gatherLanes == 8)
        applyGainsByEight (w.re.data(), w.im.data(), w.gain.data(), w.slotBin.data(), w.size);
    else if (gatherLanes == 4)
        applyGainsByFour (w.re.data(), w.im.data(), w.gain.data(), w.slotBin.data(), w.size);
    else
#endif
        applyGains (w.re.data(), w.im.data(), w.gain.data(), w.slotBin.data(), w.size);
    w.fft.inverseScrambledAddToRings (w.re.data(), w.im.data(), w.synthesis.data(), w.outL.data(), w.outR.data(),
                                      w.opos);
}

} // namespace denoise
