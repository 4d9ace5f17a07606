#include "FFT.h"

#include "Wide.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The butterfly kernels are compiled twice, plain (SSE2) and with AVX2, and the AVX2 copy runs where the
// processor has it. Both copies do the same multiplications, additions and subtractions on the same
// values in the same order (no fused multiply-add: the library builds with -ffp-contract=off), only
// more lanes at a time, so they round identically. -DORVEL_PLAIN_ONLY=1 builds the plain copy alone.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && ! ORVEL_PLAIN_ONLY
#define ORVEL_FFT_AVX2 1
#include <immintrin.h>
#define ORVEL_FFT_INLINE inline __attribute__ ((always_inline))
#else
#define ORVEL_FFT_AVX2 0
#define ORVEL_FFT_INLINE inline
#endif

namespace orvel::fx
{

namespace
{

constexpr double TWO_PI = 6.283185307179586476925286766559;

int bitsFor (int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

int reversed (int i, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

// One butterfly, exactly t = x[b] * conj(w) (forward) or x[b] * w (inverse); x[b] = x[a] - t; x[a] += t.
template <bool inverse>
ORVEL_FFT_INLINE void butterfly (double* __restrict re, double* __restrict im, int a, int b, double wr, double wi)
{
    double tr, ti;
    if constexpr (inverse)
    {
        tr = wr * re[b] - wi * im[b];
        ti = wr * im[b] + wi * re[b];
    }
    else
    {
        tr = wr * re[b] + wi * im[b];
        ti = wr * im[b] - wi * re[b];
    }
    re[b] = re[a] - tr;
    im[b] = im[a] - ti;
    re[a] = re[a] + tr;
    im[a] = im[a] + ti;
}

// Butterflies within one stage are independent, and a butterfly of the next stage needs only the two
// values its own inputs came from, so the order in which butterflies run does not change any result as
// long as each one sees the same inputs; only the arithmetic of each butterfly matters. Two stages are
// therefore run together over blocks of four values (half the loads and stores), the inner loops are
// contiguous in j so they vectorise, and every twiddle is the table entry j * (n / len).

// t = x * conj(w) (forward) or x * w (inverse), for doubles or for vectors of them lane by lane (the
// compiler's vector types take the same operators, each a plain multiply, add or subtract).
template <bool inverse, typename V>
ORVEL_FFT_INLINE void twiddled (const V& wr, const V& wi, const V& xr, const V& xi, V& tr, V& ti)
{
    if constexpr (inverse)
    {
        tr = wr * xr - wi * xi;
        ti = wr * xi + wi * xr;
    }
    else
    {
        tr = wr * xr + wi * xi;
        ti = wr * xi - wi * xr;
    }
}

// The first two stages (len 2 and 4), fused per group of four; w0 = table entry 0, w1 = table entry n / 4
// of the whole transform. The vector form runs the same operations lane by lane.
template <bool inverse>
ORVEL_FFT_INLINE void firstTwoStages (double* __restrict re, double* __restrict im, int count, double w0r, double w0i, double w1r, double w1i)
{
#if defined(__SSE2__)
    const __m128d aR = _mm_set1_pd (w0r), aI = _mm_set1_pd (w0i);   // stage 2: both pairs use w0
    const __m128d bR = _mm_set_pd (w1r, w0r), bI = _mm_set_pd (w1i, w0i);   // stage 4: lanes (0, 2) w0, (1, 3) w1
    for (int g = 0; g < count; g += 4)
    {
        const __m128d r01 = _mm_loadu_pd (re + g), r23 = _mm_loadu_pd (re + g + 2);
        const __m128d i01 = _mm_loadu_pd (im + g), i23 = _mm_loadu_pd (im + g + 2);
        // Stage 2: a = (x0, x2), b = (x1, x3).
        const __m128d ar = _mm_unpacklo_pd (r01, r23), br = _mm_unpackhi_pd (r01, r23);
        const __m128d ai = _mm_unpacklo_pd (i01, i23), bi = _mm_unpackhi_pd (i01, i23);
        __m128d tr, ti;
        twiddled<inverse> (aR, aI, br, bi, tr, ti);
        const __m128d sumR = _mm_add_pd (ar, tr), sumI = _mm_add_pd (ai, ti);   // (x0, x2) after stage 2
        const __m128d difR = _mm_sub_pd (ar, tr), difI = _mm_sub_pd (ai, ti);   // (x1, x3) after stage 2
        // Stage 4: pairs (x0, x2) and (x1, x3); lo = (x0, x1), hi = (x2, x3).
        const __m128d loR = _mm_unpacklo_pd (sumR, difR), hiR = _mm_unpackhi_pd (sumR, difR);
        const __m128d loI = _mm_unpacklo_pd (sumI, difI), hiI = _mm_unpackhi_pd (sumI, difI);
        twiddled<inverse> (bR, bI, hiR, hiI, tr, ti);
        _mm_storeu_pd (re + g + 2, _mm_sub_pd (loR, tr));
        _mm_storeu_pd (im + g + 2, _mm_sub_pd (loI, ti));
        _mm_storeu_pd (re + g, _mm_add_pd (loR, tr));
        _mm_storeu_pd (im + g, _mm_add_pd (loI, ti));
    }
#else
    for (int g = 0; g < count; g += 4)
    {
        butterfly<inverse> (re, im, g, g + 1, w0r, w0i);
        butterfly<inverse> (re, im, g + 2, g + 3, w0r, w0i);
        butterfly<inverse> (re, im, g, g + 2, w0r, w0i);
        butterfly<inverse> (re, im, g + 1, g + 3, w1r, w1i);
    }
#endif
}

#if ORVEL_FFT_AVX2
// firstTwoStages for two groups of four at a time, in 256-bit lanes; count is a multiple of 8.
template <bool inverse>
__attribute__ ((target ("avx2"))) void firstTwoStagesAvx2 (double* __restrict re, double* __restrict im, int count,
                                                          double w0r, double w0i, double w1r, double w1i)
{
    const __m256d aR = _mm256_set1_pd (w0r), aI = _mm256_set1_pd (w0i);
    const __m256d bR = _mm256_set_pd (w1r, w0r, w1r, w0r), bI = _mm256_set_pd (w1i, w0i, w1i, w0i);
    for (int g = 0; g < count; g += 8)
    {
        const __m256d r0 = _mm256_loadu_pd (re + g), r1 = _mm256_loadu_pd (re + g + 4);
        const __m256d i0 = _mm256_loadu_pd (im + g), i1 = _mm256_loadu_pd (im + g + 4);
        // Stage 2: a = (x0, x4, x2, x6), b = (x1, x5, x3, x7).
        const __m256d ar = _mm256_unpacklo_pd (r0, r1), br = _mm256_unpackhi_pd (r0, r1);
        const __m256d ai = _mm256_unpacklo_pd (i0, i1), bi = _mm256_unpackhi_pd (i0, i1);
        __m256d tr, ti;
        twiddled<inverse> (aR, aI, br, bi, tr, ti);
        const __m256d sumR = _mm256_add_pd (ar, tr), sumI = _mm256_add_pd (ai, ti);   // (x0, x4, x2, x6)
        const __m256d difR = _mm256_sub_pd (ar, tr), difI = _mm256_sub_pd (ai, ti);   // (x1, x5, x3, x7)
        // Back in order per group: first = (x0, x1, x2, x3), second = (x4, x5, x6, x7).
        const __m256d firstR = _mm256_unpacklo_pd (sumR, difR), secondR = _mm256_unpackhi_pd (sumR, difR);
        const __m256d firstI = _mm256_unpacklo_pd (sumI, difI), secondI = _mm256_unpackhi_pd (sumI, difI);
        // Stage 4: lo = (x0, x1, x4, x5) with hi = (x2, x3, x6, x7), twiddles (w0, w1, w0, w1).
        const __m256d loR = _mm256_permute2f128_pd (firstR, secondR, 0x20), hiR = _mm256_permute2f128_pd (firstR, secondR, 0x31);
        const __m256d loI = _mm256_permute2f128_pd (firstI, secondI, 0x20), hiI = _mm256_permute2f128_pd (firstI, secondI, 0x31);
        twiddled<inverse> (bR, bI, hiR, hiI, tr, ti);
        const __m256d plusR = _mm256_add_pd (loR, tr), minusR = _mm256_sub_pd (loR, tr);
        const __m256d plusI = _mm256_add_pd (loI, ti), minusI = _mm256_sub_pd (loI, ti);
        _mm256_storeu_pd (re + g, _mm256_permute2f128_pd (plusR, minusR, 0x20));
        _mm256_storeu_pd (re + g + 4, _mm256_permute2f128_pd (plusR, minusR, 0x31));
        _mm256_storeu_pd (im + g, _mm256_permute2f128_pd (plusI, minusI, 0x20));
        _mm256_storeu_pd (im + g + 4, _mm256_permute2f128_pd (plusI, minusI, 0x31));
    }
}
#endif

// Stages len and 2 len together; h = len / 2 >= 2. Within a block of 4h values, for each j < h the values
// j, j + h, j + 2h, j + 3h meet: stage len pairs (0, 1) and (2, 3) with twiddle A[j]; stage 2 len pairs
// (0, 2) with B[j] and (1, 3) with B[j + h].
template <bool inverse>
ORVEL_FFT_INLINE void twoStages (double* __restrict re, double* __restrict im, int n, int h,
                const double* __restrict ar, const double* __restrict ai,
                const double* __restrict br, const double* __restrict bi)
{
    for (int g = 0; g < n; g += 4 * h)
    {
        double* __restrict r0 = re + g;
        double* __restrict i0 = im + g;
        double* __restrict r1 = r0 + h;
        double* __restrict i1 = i0 + h;
        double* __restrict r2 = r0 + 2 * h;
        double* __restrict i2 = i0 + 2 * h;
        double* __restrict r3 = r0 + 3 * h;
        double* __restrict i3 = i0 + 3 * h;
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC ivdep
#endif
        for (int j = 0; j < h; ++j)
        {
            double tr, ti;
            twiddled<inverse> (ar[j], ai[j], r1[j], i1[j], tr, ti);
            const double x1r = r0[j] - tr, x1i = i0[j] - ti;
            const double x0r = r0[j] + tr, x0i = i0[j] + ti;
            twiddled<inverse> (ar[j], ai[j], r3[j], i3[j], tr, ti);
            const double x3r = r2[j] - tr, x3i = i2[j] - ti;
            const double x2r = r2[j] + tr, x2i = i2[j] + ti;

            twiddled<inverse> (br[j], bi[j], x2r, x2i, tr, ti);
            r2[j] = x0r - tr;
            i2[j] = x0i - ti;
            r0[j] = x0r + tr;
            i0[j] = x0i + ti;
            twiddled<inverse> (br[j + h], bi[j + h], x3r, x3i, tr, ti);
            r3[j] = x1r - tr;
            i3[j] = x1i - ti;
            r1[j] = x1r + tr;
            i1[j] = x1i + ti;
        }
    }
}

// One stage of length len on its own; half = len / 2.
template <bool inverse>
ORVEL_FFT_INLINE void oneStage (double* __restrict re, double* __restrict im, int n, int half,
               const double* __restrict wr, const double* __restrict wi)
{
    for (int g = 0; g < n; g += 2 * half)
    {
        double* __restrict r0 = re + g;
        double* __restrict i0 = im + g;
        double* __restrict r1 = r0 + half;
        double* __restrict i1 = i0 + half;
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC ivdep
#endif
        for (int j = 0; j < half; ++j)
        {
            double tr, ti;
            twiddled<inverse> (wr[j], wi[j], r1[j], i1[j], tr, ti);
            const double xr = r0[j], xi = i0[j];
            r1[j] = xr - tr;
            i1[j] = xi - ti;
            r0[j] = xr + tr;
            i0[j] = xi + ti;
        }
    }
}

// Values per block for the early stages: 1024 complex values (16 KB) stay in the L1 cache while every
// stage up to length 1024 runs over them.
constexpr int CACHE_BLOCK = 1024;

template <bool inverse, bool avx2>
ORVEL_FFT_INLINE void stages (double* __restrict re, double* __restrict im, int n, const double* cosT, const double* sinT,
             const double* stageCos, const double* stageSin)
{
    if (n < 2)
        return;
    if (n == 2)
    {
        butterfly<inverse> (re, im, 0, 1, cosT[0], sinT[0]);
        return;
    }

    // Stages run in pairs (2, 4), (8, 16), (32, 64), ...; those whose blocks of 4h values fit in a cache
    // block run block by block, the rest over the whole array.
    const int block = std::min (n, CACHE_BLOCK);
    int len = 8;
    for (int b = 0; b < n; b += block)
    {
#if ORVEL_FFT_AVX2
        if constexpr (avx2)
        {
            if (block % 8 == 0)
                firstTwoStagesAvx2<inverse> (re + b, im + b, block, cosT[0], sinT[0], cosT[n / 4], sinT[n / 4]);
            else
                firstTwoStages<inverse> (re + b, im + b, block, cosT[0], sinT[0], cosT[n / 4], sinT[n / 4]);
        }
        else
#endif
            firstTwoStages<inverse> (re + b, im + b, block, cosT[0], sinT[0], cosT[n / 4], sinT[n / 4]);
        for (len = 8; 2 * len <= block; len *= 4)
        {
            const int h = len / 2;
            twoStages<inverse> (re + b, im + b, block, h, stageCos + (h - 1), stageSin + (h - 1),
                                stageCos + (len - 1), stageSin + (len - 1));
        }
    }
    for (; 2 * len <= n; len *= 4)
    {
        const int h = len / 2;
        twoStages<inverse> (re, im, n, h, stageCos + (h - 1), stageSin + (h - 1),
                            stageCos + (len - 1), stageSin + (len - 1));
    }
    if (len <= n)
        oneStage<inverse> (re, im, n, len / 2, stageCos + (len / 2 - 1), stageSin + (len / 2 - 1));
}

template <bool inverse>
void stagesPlain (double* re, double* im, int n, const double* cosT, const double* sinT, const double* stageCos,
                  const double* stageSin)
{
    stages<inverse, false> (re, im, n, cosT, sinT, stageCos, stageSin);
}

#if ORVEL_FFT_AVX2
template <bool inverse>
__attribute__ ((target ("avx2"))) void stagesAvx2 (double* re, double* im, int n, const double* cosT,
                                                   const double* sinT, const double* stageCos,
                                                   const double* stageSin)
{
    stages<inverse, true> (re, im, n, cosT, sinT, stageCos, stageSin);
}
#endif

} // namespace

Fft::Fft (int length) : n (length)
{
#if ORVEL_FFT_AVX2
    wide = hasAvx2();
#endif
    if (n < 1)
        return;

    const int bits = bitsFor (n);
    rev.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        rev[(size_t) i] = reversed (i, bits);

    // Reversing the bits of i + a + b n/2 (a, b in 0, 1) swaps a and b around rev[i], so for even i below
    // n/2 the four values at i, i + 1, i + n/2, i + n/2 + 1 trade places with those at r = rev[i], which is
    // also even and below n/2. Each such pair of quads is listed once (i <= r).
    if (n >= 4)
    {
        for (int i = 0; i < n / 2; i += 2)
            if (i <= rev[(size_t) i])
                quads.emplace_back (i, rev[(size_t) i]);
        // The quads are disjoint, so their order does not matter; grouping them by the middle bits of the
        // index keeps the cache lines in use together.
        if (bits >= 8)
        {
            const int low = 3, middleMask = (1 << (bits - 2 * low)) - 1;
            std::stable_sort (quads.begin(), quads.end(), [&] (const auto& a, const auto& b)
                              { return ((a.first >> low) & middleMask) < ((b.first >> low) & middleMask); });
        }
    }

    cosT.resize ((size_t) (n / 2));
    sinT.resize ((size_t) (n / 2));
    for (int i = 0; i < n / 2; ++i)
    {
        cosT[(size_t) i] = std::cos (TWO_PI * i / n);
        sinT[(size_t) i] = std::sin (TWO_PI * i / n);
    }

    stageCos.assign ((size_t) std::max (0, n - 1), 0.0);
    stageSin.assign ((size_t) std::max (0, n - 1), 0.0);
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len / 2, stride = n / len;
        for (int j = 0; j < half; ++j)
        {
            stageCos[(size_t) (half - 1 + j)] = cosT[(size_t) (j * stride)];
            stageSin[(size_t) (half - 1 + j)] = sinT[(size_t) (j * stride)];
        }
    }
}

void Fft::run (double* re, double* im, bool inverse) const
{
    if (n < 1)
        return;

    reorder (re, im);
    butterflies (re, im, inverse);

    if (inverse)
    {
        // n is a power of two, so multiplying by 1/n rounds exactly as dividing by n does.
        const double scale = 1.0 / (double) n;
        for (int k = 0; k < n; ++k)
        {
            re[k] *= scale;
            im[k] *= scale;
        }
    }
}

void Fft::inverseUnscaled (double* re, double* im) const
{
    if (n < 1)
        return;
    reorder (re, im);
    butterflies (re, im, true);
}

// The reordering "for each i with i < rev[i], swap i and rev[i]", moved four values at a time.
void Fft::reorder (double* re, double* im) const
{
    const int halfN = n / 2;
#if defined(__SSE2__)
    // With A = (a0, a1), B = (b0, b1) at i and i + n/2, and C, D likewise at r: r gets (a0, b0) and (a1, b1),
    // i gets (c0, d0) and (c1, d1). Where i == r, C and D are A and B and both stores write the same.
    for (double* x : { re, im })
    {
        for (const auto& [i, r] : quads)
        {
            const __m128d a = _mm_loadu_pd (x + i), b = _mm_loadu_pd (x + i + halfN);
            const __m128d c = _mm_loadu_pd (x + r), d = _mm_loadu_pd (x + r + halfN);
            _mm_storeu_pd (x + r, _mm_unpacklo_pd (a, b));
            _mm_storeu_pd (x + r + halfN, _mm_unpackhi_pd (a, b));
            _mm_storeu_pd (x + i, _mm_unpacklo_pd (c, d));
            _mm_storeu_pd (x + i + halfN, _mm_unpackhi_pd (c, d));
        }
    }
#else
    for (double* x : { re, im })
    {
        for (const auto& [i, r] : quads)
        {
            const double a0 = x[i], a1 = x[i + 1], b0 = x[i + halfN], b1 = x[i + halfN + 1];
            const double c0 = x[r], c1 = x[r + 1], d0 = x[r + halfN], d1 = x[r + halfN + 1];
            x[r] = a0;
            x[r + 1] = b0;
            x[r + halfN] = a1;
            x[r + halfN + 1] = b1;
            x[i] = c0;
            x[i + 1] = d0;
            x[i + halfN] = c1;
            x[i + halfN + 1] = d1;
        }
    }
#endif
}

void Fft::butterflies (double* re, double* im, bool inverse) const
{
#if ORVEL_FFT_AVX2
    if (wide)
    {
        if (inverse)
            stagesAvx2<true> (re, im, n, cosT.data(), sinT.data(), stageCos.data(), stageSin.data());
        else
            stagesAvx2<false> (re, im, n, cosT.data(), sinT.data(), stageCos.data(), stageSin.data());
        return;
    }
#endif
    if (inverse)
        stagesPlain<true> (re, im, n, cosT.data(), sinT.data(), stageCos.data(), stageSin.data());
    else
        stagesPlain<false> (re, im, n, cosT.data(), sinT.data(), stageCos.data(), stageSin.data());
}

} // namespace orvel::fx
