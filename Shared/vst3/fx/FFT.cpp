#include "FFT.h"

#include "Wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The passes are compiled twice, plain and with AVX2, and the AVX2 copy runs where the processor has it.
// The radix-4 passes are one template over the lane type, so both copies do the same multiplications,
// additions and subtractions (no fused multiply-add: the library builds with -ffp-contract=off); the last
// radix-2 stages differ only in how a turn by -i or +i is made (a swap in the AVX2 copy, a product with the
// table entry n/4 in the plain one). -DORVEL_PLAIN_ONLY=1 builds the plain copy alone.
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

// Transforms up to this many values run all their passes block by block (2048 complex values, 32 KB, stay
// in the L1 cache); a longer one runs its first pass over the whole length, then each quarter on its own.
constexpr int CACHE_BLOCK = 2048;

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

/** The length left for the radix-2 stages once radix-4 passes have taken len down below 16. */
int tailOf (int len)
{
    while (len >= 16)
        len /= 4;
    return len;
}

/** What a transform reads: the whole-length tables and the radix-4 passes' rows. */
struct Plan
{
    int n;
    const double* cosT;
    const double* sinT;
    const double* passTw;
    const int* passAt;

    const double* twiddlesFor (int len) const { return passTw + passAt[__builtin_ctz ((unsigned) len)]; }
};

// Loads and stores of a double or of a vector of them, from any address.
template <typename V>
ORVEL_FFT_INLINE void load (V& v, const double* p)
{
    std::memcpy (&v, p, sizeof v);
}

template <typename V>
ORVEL_FFT_INLINE void store (double* p, const V& v)
{
    std::memcpy (p, &v, sizeof v);
}

// x = x * conj (c + i s) (forward) or x * (c + i s) (inverse), for doubles or lane by lane for vectors of
// them (the compiler's vector types take the same operators, each a plain multiply, add or subtract).
template <bool forward, typename V>
ORVEL_FFT_INLINE void rotate (V& xr, V& xi, const V& c, const V& s)
{
    const V r = xr, i = xi;
    if constexpr (forward)
    {
        xr = r * c + i * s;
        xi = i * c - r * s;
    }
    else
    {
        xr = r * c - i * s;
        xi = r * s + i * c;
    }
}

// One radix-4 pass of length len = 4 q over count values: the radix-2 stages len and len / 2 together,
// on the values j, j + q, j + 2 q, j + 3 q of each block of len, with w = exp (-+ 2 pi i / len) and
// w^q = -+ i folded into additions, so three twiddle products where two radix-2 stages take four.
// Forward, decimation in frequency (stage len first):
//   a0 = x0 + x2, a1 = x0 - x2, b0 = x1 + x3, b1 = x1 - x3;
//   x0 = a0 + b0, x1 = (a0 - b0) w^2j, x2 = (a1 - i b1) w^j, x3 = (a1 + i b1) w^3j.
// Inverse, decimation in time (stage len / 2 first): a = x1 w^2j, b = x2 w^j, c = x3 w^3j;
//   x0 = (x0 + a) + (b + c), x2 = (x0 + a) - (b + c), x1 = (x0 - a) + i (b - c), x3 = (x0 - a) - i (b - c).
// tw holds the rows cos and sin of 2 pi m j / len for m = 1, 2, 3; V is double or a vector of doubles
// (q a multiple of its lanes).
template <bool forward, typename V>
ORVEL_FFT_INLINE void radix4Pass (double* __restrict re, double* __restrict im, int count, int q,
                                  const double* __restrict tw)
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (double));
    const double* c1 = tw;
    const double* s1 = tw + q;
    const double* c2 = tw + 2 * q;
    const double* s2 = tw + 3 * q;
    const double* c3 = tw + 4 * q;
    const double* s3 = tw + 5 * q;
    for (int g = 0; g < count; g += 4 * q)
    {
        double* __restrict r0 = re + g;
        double* __restrict i0 = im + g;
        double* __restrict r1 = r0 + q;
        double* __restrict i1 = i0 + q;
        double* __restrict r2 = r1 + q;
        double* __restrict i2 = i1 + q;
        double* __restrict r3 = r2 + q;
        double* __restrict i3 = i2 + q;
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC ivdep
#endif
        for (int j = 0; j < q; j += lanes)
        {
            V x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, w1c, w1s, w2c, w2s, w3c, w3s;
            load (x0r, r0 + j);
            load (x0i, i0 + j);
            load (x1r, r1 + j);
            load (x1i, i1 + j);
            load (x2r, r2 + j);
            load (x2i, i2 + j);
            load (x3r, r3 + j);
            load (x3i, i3 + j);
            load (w1c, c1 + j);
            load (w1s, s1 + j);
            load (w2c, c2 + j);
            load (w2s, s2 + j);
            load (w3c, c3 + j);
            load (w3s, s3 + j);
            if constexpr (forward)
            {
                const V a0r = x0r + x2r, a0i = x0i + x2i, a1r = x0r - x2r, a1i = x0i - x2i;
                const V b0r = x1r + x3r, b0i = x1i + x3i, b1r = x1r - x3r, b1i = x1i - x3i;
                V y1r = a0r - b0r, y1i = a0i - b0i;
                V y2r = a1r + b1i, y2i = a1i - b1r;
                V y3r = a1r - b1i, y3i = a1i + b1r;
                rotate<true> (y1r, y1i, w2c, w2s);
                rotate<true> (y2r, y2i, w1c, w1s);
                rotate<true> (y3r, y3i, w3c, w3s);
                store (r0 + j, V (a0r + b0r));
                store (i0 + j, V (a0i + b0i));
                store (r1 + j, y1r);
                store (i1 + j, y1i);
                store (r2 + j, y2r);
                store (i2 + j, y2i);
                store (r3 + j, y3r);
                store (i3 + j, y3i);
            }
            else
            {
                rotate<false> (x1r, x1i, w2c, w2s);
                rotate<false> (x2r, x2i, w1c, w1s);
                rotate<false> (x3r, x3i, w3c, w3s);
                const V e0r = x0r + x1r, e0i = x0i + x1i, e1r = x0r - x1r, e1i = x0i - x1i;
                const V pr = x2r + x3r, pi = x2i + x3i, mr = x2r - x3r, mi = x2i - x3i;
                store (r0 + j, V (e0r + pr));
                store (i0 + j, V (e0i + pi));
                store (r2 + j, V (e0r - pr));
                store (i2 + j, V (e0i - pi));
                store (r1 + j, V (e1r - mi));
                store (i1 + j, V (e1i + mr));
                store (r3 + j, V (e1r + mi));
                store (i3 + j, V (e1i - mr));
            }
        }
    }
}

// One radix-2 stage of length len over count values, twiddle j * (n / len) from the whole-length tables:
// forward (decimation in frequency) x[a] = x[a] + x[b], x[b] = (x[a] - x[b]) * conj (w);
// inverse (decimation in time) t = x[b] * w, x[b] = x[a] - t, x[a] = x[a] + t.
template <bool forward>
ORVEL_FFT_INLINE void radix2Stage (double* __restrict re, double* __restrict im, int count, int len, const Plan& p)
{
    const int h = len / 2, step = p.n / len;
    for (int g = 0; g < count; g += len)
        for (int j = 0; j < h; ++j)
        {
            const int a = g + j, b = a + h;
            const double c = p.cosT[j * step], s = p.sinT[j * step];
            if constexpr (forward)
            {
                double dr = re[a] - re[b], di = im[a] - im[b];
                re[a] = re[a] + re[b];
                im[a] = im[a] + im[b];
                rotate<true> (dr, di, c, s);
                re[b] = dr;
                im[b] = di;
            }
            else
            {
                double tr = re[b], ti = im[b];
                rotate<false> (tr, ti, c, s);
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
}

void forwardPlain (double* re, double* im, int len, const Plan& p)
{
    if (len > CACHE_BLOCK)
    {
        radix4Pass<true, double> (re, im, len, len / 4, p.twiddlesFor (len));
        for (int k = 0; k < 4; ++k)
            forwardPlain (re + k * (len / 4), im + k * (len / 4), len / 4, p);
        return;
    }
    int stage = len;
    for (; stage >= 16; stage /= 4)
        radix4Pass<true, double> (re, im, len, stage / 4, p.twiddlesFor (stage));
    for (; stage >= 2; stage /= 2)
        radix2Stage<true> (re, im, len, stage, p);
}

void inversePlain (double* re, double* im, int len, const Plan& p)
{
    if (len > CACHE_BLOCK)
    {
        for (int k = 0; k < 4; ++k)
            inversePlain (re + k * (len / 4), im + k * (len / 4), len / 4, p);
        radix4Pass<false, double> (re, im, len, len / 4, p.twiddlesFor (len));
        return;
    }
    const int tail = tailOf (len);
    for (int stage = 2; stage <= tail; stage *= 2)
        radix2Stage<false> (re, im, len, stage, p);
    for (int stage = tail * 4; stage <= len; stage *= 4)
        radix4Pass<false, double> (re, im, len, stage / 4, p.twiddlesFor (stage));
}

#if ORVEL_FFT_AVX2
typedef double Wide4 __attribute__ ((vector_size (32)));

#define ORVEL_AVX2_INLINE inline __attribute__ ((target ("avx2"), always_inline))

ORVEL_AVX2_INLINE __m256d negated (__m256d x)
{
    return _mm256_xor_pd (x, _mm256_set1_pd (-0.0));
}

// The last two radix-2 stages of the forward transform (lengths 4 and 2) on a = values 0 ... 3 and
// b = values 4 ... 7: the halves of a block of eight after its stage 8, or two blocks of four.
ORVEL_AVX2_INLINE void forwardFourAndTwo (__m256d& ar, __m256d& ai, __m256d& br, __m256d& bi)
{
    // Stage 4 pairs (0, 2) and (1, 3) of each four: p = (a0, a1, b0, b1), q = (a2, a3, b2, b3).
    const __m256d pr = _mm256_permute2f128_pd (ar, br, 0x20), qr = _mm256_permute2f128_pd (ar, br, 0x31);
    const __m256d pi = _mm256_permute2f128_pd (ai, bi, 0x20), qi = _mm256_permute2f128_pd (ai, bi, 0x31);
    const __m256d sr = _mm256_add_pd (pr, qr), si = _mm256_add_pd (pi, qi);
    const __m256d dr = _mm256_sub_pd (pr, qr), di = _mm256_sub_pd (pi, qi);
    // The second difference of each four turns by -i: (r, i) becomes (i, -r) in lanes 1 and 3.
    const __m256d tr = _mm256_blend_pd (dr, di, 0b1010), ti = _mm256_blend_pd (di, negated (dr), 0b1010);
    // Stage 2 pairs neighbours: lo = values (0, 2, 4, 6), hi = values (1, 3, 5, 7).
    const __m256d lor = _mm256_unpacklo_pd (sr, tr), hir = _mm256_unpackhi_pd (sr, tr);
    const __m256d loi = _mm256_unpacklo_pd (si, ti), hii = _mm256_unpackhi_pd (si, ti);
    const __m256d ur = _mm256_add_pd (lor, hir), ui = _mm256_add_pd (loi, hii);
    const __m256d vr = _mm256_sub_pd (lor, hir), vi = _mm256_sub_pd (loi, hii);
    // Back in order: (u0, v0, u1, v1) and (u2, v2, u3, v3).
    const __m256d xr = _mm256_unpacklo_pd (ur, vr), yr = _mm256_unpackhi_pd (ur, vr);
    const __m256d xi = _mm256_unpacklo_pd (ui, vi), yi = _mm256_unpackhi_pd (ui, vi);
    ar = _mm256_permute2f128_pd (xr, yr, 0x20);
    br = _mm256_permute2f128_pd (xr, yr, 0x31);
    ai = _mm256_permute2f128_pd (xi, yi, 0x20);
    bi = _mm256_permute2f128_pd (xi, yi, 0x31);
}

// The first two radix-2 stages of the inverse transform (lengths 2 and 4), the mirror of the above.
ORVEL_AVX2_INLINE void inverseTwoAndFour (__m256d& ar, __m256d& ai, __m256d& br, __m256d& bi)
{
    // Stage 2 pairs neighbours: lo = values (0, 4, 2, 6), hi = values (1, 5, 3, 7).
    const __m256d lor = _mm256_unpacklo_pd (ar, br), hir = _mm256_unpackhi_pd (ar, br);
    const __m256d loi = _mm256_unpacklo_pd (ai, bi), hii = _mm256_unpackhi_pd (ai, bi);
    const __m256d ur = _mm256_add_pd (lor, hir), ui = _mm256_add_pd (loi, hii);
    const __m256d vr = _mm256_sub_pd (lor, hir), vi = _mm256_sub_pd (loi, hii);
    // In order: x = values 0 ... 3, y = values 4 ... 7; then p = (0, 1, 4, 5) and q = (2, 3, 6, 7).
    const __m256d xr = _mm256_unpacklo_pd (ur, vr), yr = _mm256_unpackhi_pd (ur, vr);
    const __m256d xi = _mm256_unpacklo_pd (ui, vi), yi = _mm256_unpackhi_pd (ui, vi);
    const __m256d pr = _mm256_permute2f128_pd (xr, yr, 0x20), qr = _mm256_permute2f128_pd (xr, yr, 0x31);
    const __m256d pi = _mm256_permute2f128_pd (xi, yi, 0x20), qi = _mm256_permute2f128_pd (xi, yi, 0x31);
    // Stage 4: the second of each four turns by +i first: (r, i) becomes (-i, r) in lanes 1 and 3.
    const __m256d tr = _mm256_blend_pd (qr, negated (qi), 0b1010), ti = _mm256_blend_pd (qi, qr, 0b1010);
    const __m256d sr = _mm256_add_pd (pr, tr), si = _mm256_add_pd (pi, ti);
    const __m256d dr = _mm256_sub_pd (pr, tr), di = _mm256_sub_pd (pi, ti);
    ar = _mm256_permute2f128_pd (sr, dr, 0x20);
    br = _mm256_permute2f128_pd (sr, dr, 0x31);
    ai = _mm256_permute2f128_pd (si, di, 0x20);
    bi = _mm256_permute2f128_pd (si, di, 0x31);
}

/** The radix-2 stages left after the radix-4 passes (tail 8: lengths 8, 4, 2; tail 4: lengths 4, 2),
    eight values at a time; count is a multiple of 8. */
template <bool forward>
ORVEL_AVX2_INLINE void tailAvx2 (double* __restrict re, double* __restrict im, int count, int tail, const Plan& p)
{
    // Stage 8 twiddles j * (n / 8), j = 0 ... 3.
    const int e = p.n / 8;
    const __m256d c8 = _mm256_set_pd (p.cosT[3 * e], p.cosT[2 * e], p.cosT[e], p.cosT[0]);
    const __m256d s8 = _mm256_set_pd (p.sinT[3 * e], p.sinT[2 * e], p.sinT[e], p.sinT[0]);
    for (int g = 0; g < count; g += 8)
    {
        __m256d ar = _mm256_loadu_pd (re + g), br = _mm256_loadu_pd (re + g + 4);
        __m256d ai = _mm256_loadu_pd (im + g), bi = _mm256_loadu_pd (im + g + 4);
        if constexpr (forward)
        {
            if (tail == 8)
            {
                __m256d dr = _mm256_sub_pd (ar, br), di = _mm256_sub_pd (ai, bi);
                ar = _mm256_add_pd (ar, br);
                ai = _mm256_add_pd (ai, bi);
                rotate<true> (dr, di, c8, s8);
                br = dr;
                bi = di;
            }
            forwardFourAndTwo (ar, ai, br, bi);
        }
        else
        {
            inverseTwoAndFour (ar, ai, br, bi);
            if (tail == 8)
            {
                rotate<false> (br, bi, c8, s8);
                const __m256d sr = _mm256_add_pd (ar, br), si = _mm256_add_pd (ai, bi);
                br = _mm256_sub_pd (ar, br);
                bi = _mm256_sub_pd (ai, bi);
                ar = sr;
                ai = si;
            }
        }
        _mm256_storeu_pd (re + g, ar);
        _mm256_storeu_pd (re + g + 4, br);
        _mm256_storeu_pd (im + g, ai);
        _mm256_storeu_pd (im + g + 4, bi);
    }
}

__attribute__ ((target ("avx2"))) void forwardAvx2 (double* re, double* im, int len, const Plan& p)
{
    if (len > CACHE_BLOCK)
    {
        radix4Pass<true, Wide4> (re, im, len, len / 4, p.twiddlesFor (len));
        for (int k = 0; k < 4; ++k)
            forwardAvx2 (re + k * (len / 4), im + k * (len / 4), len / 4, p);
        return;
    }
    if (len < 8)
        return forwardPlain (re, im, len, p);
    int stage = len;
    for (; stage >= 16; stage /= 4)
        radix4Pass<true, Wide4> (re, im, len, stage / 4, p.twiddlesFor (stage));
    tailAvx2<true> (re, im, len, stage, p);
}

__attribute__ ((target ("avx2"))) void inverseAvx2 (double* re, double* im, int len, const Plan& p)
{
    if (len > CACHE_BLOCK)
    {
        for (int k = 0; k < 4; ++k)
            inverseAvx2 (re + k * (len / 4), im + k * (len / 4), len / 4, p);
        radix4Pass<false, Wide4> (re, im, len, len / 4, p.twiddlesFor (len));
        return;
    }
    if (len < 8)
        return inversePlain (re, im, len, p);
    const int tail = tailOf (len);
    tailAvx2<false> (re, im, len, tail, p);
    for (int stage = tail * 4; stage <= len; stage *= 4)
        radix4Pass<false, Wide4> (re, im, len, stage / 4, p.twiddlesFor (stage));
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

    // The radix-4 passes' rows, from the tables: angle index i = m j (n / len) below 3n/4, where the
    // entries from n/2 on are the exact negatives of those half a turn earlier.
    passAt.assign ((size_t) bits + 1, 0);
    for (int len = n; len >= 16; len /= 4)
    {
        const int q = len / 4, step = n / len;
        passAt[(size_t) bitsFor (len)] = (int) passTw.size();
        for (int m = 1; m <= 3; ++m)
            for (const bool sine : { false, true })
                for (int j = 0; j < q; ++j)
                {
                    const int i = m * j * step;
                    const auto& table = sine ? sinT : cosT;
                    passTw.push_back (i < n / 2 ? table[(size_t) i] : -table[(size_t) (i - n / 2)]);
                }
    }
}

void Fft::run (double* re, double* im, bool inverse) const
{
    if (n < 1)
        return;
    if (! inverse)
    {
        forwardScrambled (re, im);
        reorder (re, im);
        return;
    }

    reorder (re, im);
    inverseScrambledUnscaled (re, im);
    // n is a power of two, so multiplying by 1/n rounds exactly as dividing by n does.
    const double scale = 1.0 / (double) n;
    for (int k = 0; k < n; ++k)
    {
        re[k] *= scale;
        im[k] *= scale;
    }
}

void Fft::forwardScrambled (double* re, double* im) const
{
    if (n < 2)
        return;
    const Plan plan { n, cosT.data(), sinT.data(), passTw.data(), passAt.data() };
#if ORVEL_FFT_AVX2
    if (wide)
        return forwardAvx2 (re, im, n, plan);
#endif
    forwardPlain (re, im, n, plan);
}

void Fft::inverseScrambledUnscaled (double* re, double* im) const
{
    if (n < 2)
        return;
    const Plan plan { n, cosT.data(), sinT.data(), passTw.data(), passAt.data() };
#if ORVEL_FFT_AVX2
    if (wide)
        return inverseAvx2 (re, im, n, plan);
#endif
    inversePlain (re, im, n, plan);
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

} // namespace orvel::fx
