/*
 * Turns a window of two channels into one complex spectrum, measures it, scales it and adds it
 * back to the channels' rings. The constructor works out once which slot of the transform holds
 * which bin, and the later steps use those tables in place of reordering. analyse fills re and im,
 * binPowers reads them, applyGains scales them in place and addTo uses them up, so the calls run
 * in that order and a new window starts with a new analyse. The indexed loops have plain, AVX2 and
 * AVX-512 forms, picked by one value set at start-up.
 */
#include "StereoSpectrum.h"

#include "Wide.h"

#include <cstring>

#if ORVEL_WIDE_GATHERS
#include <immintrin.h>
#endif

namespace orvel::fx
{

namespace
{
/** Each slot's power, re[i]^2 + im[i]^2, in the order the transform leaves its slots. */
ORVEL_WIDE void slotPowers (const double* __restrict re, const double* __restrict im, double* __restrict power, int size)
{
    for (int i = 0; i < size; ++i)
        power[i] = re[i] * re[i] + im[i] * im[i];
}

/** psd[k] for k = from ... nb - 1 from the slots' powers: bin k at slot[k], bin n - k (bin 0 for k = 0) at
    mirror[k]. 2n is a power of two, so multiplying by its inverse rounds as dividing does. */
void binPowersFrom (const double* __restrict power, const int* __restrict slot, const int* __restrict mirror,
                    double* __restrict psd, int size, int nb, int from = 0)
{
    const double scale = 1.0 / (2.0 * size);
    // For k = 0 and k = n/2 slot and mirror are the same, so that power counts twice: with n = 8,
    // bin 0 gives 2 |Z[0]|^2 / 16 = |Z[0]|^2 / 8.
    for (int k = from; k < nb; ++k)
        psd[k] = (power[slot[k]] + power[mirror[k]]) * scale;
}

/** Every slot times the gain of its bin (bins k and n - k share one). */
ORVEL_WIDE void gainsToSlots (double* __restrict re, double* __restrict im, const double* __restrict gains,
                              const int* __restrict binOfSlot, int n, int from = 0)
{
    for (int i = from; i < n; ++i)
    {
        // Unequal gains for k and n - k would leak one channel into the other: 1 and 0.5 would
        // turn L into 0.75 L + 0.25 i R.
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
        // The indices are 32-bit and count doubles, hence the scale of 8 bytes.
        into = _mm256_i32gather_pd (base, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (index)), 8);
    }
};

struct GatherEight
{
    static constexpr int lanes = 8;
    using V = __m512d;
    static inline __attribute__ ((target ("avx512f"))) void at (V& into, const double* base, const int* index)
    {
        // This intrinsic takes the index before the base, the reverse of the AVX2 one.
        into = _mm512_i32gather_pd (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (index)), base, 8);
    }
};

// Has no target of its own: it takes the instruction set of the wrapper it is inlined into, which
// lets Gather::at be inlined in turn.
template <typename Gather>
inline __attribute__ ((always_inline)) void binPowersGathered (const double* power, const int* slot, const int* mirror,
                                                              double* psd, int size, int nb)
{
    using V = typename Gather::V;
    const double scale = 1.0 / (2.0 * size);
    int k = 0;
    // nb is n/2 + 1, so with n = 512 and eight lanes 32 groups cover bins 0 to 255, and bin 256 is
    // left to the plain loop below.
    for (; k + Gather::lanes <= nb; k += Gather::lanes)
    {
        V a, b;
        Gather::at (a, power, slot + k);
        Gather::at (b, power, mirror + k);
        const V scaled = (a + b) * scale;
        std::memcpy (psd + k, &scaled, sizeof scaled);
    }
    binPowersFrom (power, slot, mirror, psd, size, nb, k);
}

template <typename Gather>
inline __attribute__ ((always_inline)) void gainsToSlotsGathered (double* re, double* im, const double* gains,
                                                                 const int* binOfSlot, int n)
{
    using V = typename Gather::V;
    int i = 0;
    // n is a power of two, so the plain loop below finds slots to do only when n is smaller than
    // the lane count, such as n = 4 with eight lanes.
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
    gainsToSlots (re, im, gains, binOfSlot, n, i);
}

// Holds AVX2 instructions, so call it only after gatherLanes has shown that the processor runs
// them.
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

__attribute__ ((target ("avx2"), flatten)) void gainsToSlotsByFour (double* re, double* im, const double* gains,
                                                                    const int* binOfSlot, int n)
{
    gainsToSlotsGathered<GatherFour> (re, im, gains, binOfSlot, n);
}

__attribute__ ((target ("avx512f"), flatten)) void gainsToSlotsByEight (double* re, double* im, const double* gains,
                                                                        const int* binOfSlot, int n)
{
    gainsToSlotsGathered<GatherEight> (re, im, gains, binOfSlot, n);
}

/** Values per gather instruction the processor takes: 8, 4, or 0 without AVX2. */
int gatherWidth()
{
    if (! hasAvx2())
        return 0;
    return hasAvx512() ? 8 : 4;
}
// Set during static initialisation; a call made before that would read 0 and take the plain loops,
// with the same results.
const int gatherLanes = gatherWidth();
#endif
} // namespace

StereoSpectrum::StereoSpectrum (int n) : fft (n), re ((size_t) n, 0.0), im ((size_t) n, 0.0), slotPower ((size_t) n, 0.0)
{
    const int half = n / 2, mask = n - 1;
    const auto& slots = fft.slots();
    binSlot.assign ((size_t) half + 1, 0);
    mirrorSlot.assign ((size_t) half + 1, 0);
    slotBin.assign ((size_t) n, 0);
    for (int k = 0; k <= half; ++k)
    {
        binSlot[(size_t) k] = slots[(size_t) k];
        // The mask folds n back to 0: for n = 8, bin 3 pairs with 8 - 3 = 5 and bin 0 with 8 & 7 =
        // 0.
        mirrorSlot[(size_t) k] = slots[(size_t) ((n - k) & mask)];
    }
    // For n = 8 the slot of bin 5 maps to 8 - 5 = 3, so no index into the gains exceeds n/2.
    for (int k = 0; k < n; ++k)
        slotBin[(size_t) slots[(size_t) k]] = k <= half ? k : n - k;
}

void StereoSpectrum::analyse (const double* l, const double* r, int at, const double* window)
{
    fft.forwardScrambledFromRings (l, r, at, window, re.data(), im.data());
}

void StereoSpectrum::binPowers (double* power)
{
    const int n = size(), nb = bins();
    double* atSlot = slotPower.data();
    // The squares are taken first, over contiguous memory, so that only adding up the pairs needs
    // indexed loads.
    slotPowers (re.data(), im.data(), atSlot, n);
#if ORVEL_WIDE_GATHERS
    if (gatherLanes == 8)
        return binPowersByEight (atSlot, binSlot.data(), mirrorSlot.data(), power, n, nb);
    if (gatherLanes == 4)
        return binPowersByFour (atSlot, binSlot.data(), mirrorSlot.data(), power, n, nb);
#endif
    binPowersFrom (atSlot, binSlot.data(), mirrorSlot.data(), power, n, nb);
}

// A second call multiplies on top of the first, and binPowers called afterwards reports the scaled
// spectrum: a gain of 0.5 quarters a bin's power.
void StereoSpectrum::applyGains (const double* gains)
{
#if ORVEL_WIDE_GATHERS
    if (gatherLanes == 8)
        return gainsToSlotsByEight (re.data(), im.data(), gains, slotBin.data(), size());
    if (gatherLanes == 4)
        return gainsToSlotsByFour (re.data(), im.data(), gains, slotBin.data(), size());
#endif
    gainsToSlots (re.data(), im.data(), gains, slotBin.data(), size());
}

// The window or the gains have to make up for the missing division: with n = 512 and both at 1, a
// window comes back 512 times too large.
void StereoSpectrum::addTo (double* l, double* r, int at, const double* window)
{
    fft.inverseScrambledAddToRings (re.data(), im.data(), window, l, r, at);
}

} // namespace orvel::fx
