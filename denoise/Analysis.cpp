#include "AdaptiveFloor.h"
#include "Engine.h"

#include <fx/Wide.h>

#include <algorithm>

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

/** psd[k] for k = 0 ... half from a transform of both channels at once, its bins in bit-reversed order:
    bin k at slot[k], bin n - k (bin 0 for k = 0) at mirror[k]. 2n is a power of two, so multiplying by
    its inverse rounds as dividing does. */
ORVEL_WIDE void binPowers (const double* __restrict re, const double* __restrict im, const int* __restrict slot,
                           const int* __restrict mirror, double* __restrict psd, int size, int nb, int from = 0)
{
    const double scale = 1.0 / (2.0 * size);
    for (int k = from; k < nb; ++k)
    {
        const int a = slot[k], b = mirror[k];
        psd[k] = (re[a] * re[a] + im[a] * im[a] + re[b] * re[b] + im[b] * im[b]) * scale;
    }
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

/** One step of the gains toward `want` (across: the 1-2-1 mean of tmp), for bins 1 ... half - 1. */
ORVEL_WIDE void stepGains (const double* __restrict tmp, double* __restrict gains, int half, bool across,
                           double aAtt, double aRel)
{
    for (int k = 1; k < half; ++k)
    {
        const double cur = tmp[k];
        const double want = across ? 0.25 * tmp[k + 1] + (0.5 * cur + 0.25 * tmp[k - 1]) : cur;
        const double rate = want > gains[k] ? aAtt : aRel;
        gains[k] = gains[k] + rate * (want - gains[k]);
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
// The compiler builds the AVX2 copies above from one load per lane; a gather instruction takes four.
// Same operations in the same order: the results match the copies above bit for bit.
const bool gathers = orvel::fx::hasAvx2();

__attribute__ ((target ("avx2"))) void binPowersGathered (const double* re, const double* im, const int* slot,
                                                          const int* mirror, double* psd, int size, int nb)
{
    const __m256d scale = _mm256_set1_pd (1.0 / (2.0 * size));
    int k = 0;
    for (; k + 4 <= nb; k += 4)
    {
        const __m128i a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (slot + k));
        const __m128i b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (mirror + k));
        const __m256d ra = _mm256_i32gather_pd (re, a, 8), ia = _mm256_i32gather_pd (im, a, 8);
        const __m256d rb = _mm256_i32gather_pd (re, b, 8), ib = _mm256_i32gather_pd (im, b, 8);
        __m256d sum = _mm256_add_pd (_mm256_mul_pd (ra, ra), _mm256_mul_pd (ia, ia));
        sum = _mm256_add_pd (sum, _mm256_mul_pd (rb, rb));
        sum = _mm256_add_pd (sum, _mm256_mul_pd (ib, ib));
        _mm256_storeu_pd (psd + k, _mm256_mul_pd (sum, scale));
    }
    binPowers (re, im, slot, mirror, psd, size, nb, k);
}

__attribute__ ((target ("avx2"))) void applyGainsGathered (double* re, double* im, const double* gains,
                                                           const int* binOfSlot, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i bins = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (binOfSlot + i));
        const __m256d g = _mm256_i32gather_pd (gains, bins, 8);
        _mm256_storeu_pd (re + i, _mm256_mul_pd (_mm256_loadu_pd (re + i), g));
        _mm256_storeu_pd (im + i, _mm256_mul_pd (_mm256_loadu_pd (im + i), g));
    }
    applyGains (re, im, gains, binOfSlot, n, i);
}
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
#if ORVEL_WIDE_GATHERS
    if (gathers)
        binPowersGathered (w.re.data(), w.im.data(), w.binSlot.data(), w.mirrorSlot.data(), w.psd.data(), w.size, w.nb);
    else
#endif
        binPowers (w.re.data(), w.im.data(), w.binSlot.data(), w.mirrorSlot.data(), w.psd.data(), w.size, w.nb);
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

bool Engine::smoothGains (Win& w)
{
    const int half = w.half;
    const double* tmp = w.tmp.data();
    double* gains = w.gain.data();
    const bool across = soft && ! learning;
    // The ends have themselves as the missing neighbour.
    auto step = [&] (int k, double prev, double next) {
        const double cur = tmp[k];
        const double want = across ? 0.25 * next + (0.5 * cur + 0.25 * prev) : cur;
        const double rate = want > gains[k] ? aAtt : aRel;
        gains[k] = gains[k] + rate * (want - gains[k]);
    };
    step (0, tmp[0], half > 0 ? tmp[1] : tmp[0]);
    stepGains (tmp, gains, half, across, aAtt, aRel);
    if (half > 0)
        step (half, tmp[half - 1], tmp[half]);
    const double total = sumOf (gains, half + 1);
    return total >= 0.0 && total < checkLimit;
}

void Engine::resynthesise (Win& w)
{
#if ORVEL_WIDE_GATHERS
    if (gathers)
        applyGainsGathered (w.re.data(), w.im.data(), w.gain.data(), w.slotBin.data(), w.size);
    else
#endif
        applyGains (w.re.data(), w.im.data(), w.gain.data(), w.slotBin.data(), w.size);
    w.fft.inverseScrambledAddToRings (w.re.data(), w.im.data(), w.synthesis.data(), w.outL.data(), w.outR.data(),
                                      w.opos);
}

} // namespace denoise
