#include "FFT.h"

#include "Wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The passes are compiled twice, plain and with AVX2 and FMA, and the AVX2 copy runs where the processor has
// both. They are one set of templates over the lane type (a double, or a vector of four), so both copies do
// the same additions and subtractions; the AVX2 copy's twiddle products fuse a multiply with an add or
// subtract (see rotate), so its results differ from the plain copy's in the last bits. The library builds
// with -ffp-contract=off, so the compiler fuses nothing else. ORVEL_SIMD=plain builds the plain copy alone.
// Where the processor has AVX-512, a third copy runs the same passes eight values at a time: the same
// operations with the same fused products, so its results equal the AVX2 copy's bit for bit.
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
// Inlined where the compiler sees fit rather than always, so that the fused copy below can be chosen.
template <bool forward, typename V>
inline void rotate (V& xr, V& xi, const V& c, const V& s)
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

#if ORVEL_FFT_AVX2
typedef double Wide4 __attribute__ ((vector_size (32)));
typedef double Wide8 __attribute__ ((vector_size (64)));
#define ORVEL_FFT_AVX512 __attribute__ ((target ("avx512f,avx2,fma")))

// The AVX2 copy's rotation with fused multiply-adds: one rounding per part instead of two, and a third
// fewer operations in every twiddle product. The passes that call it run only where the processor has FMA.
template <bool forward>
inline __attribute__ ((target ("avx2,fma"))) void rotate (Wide4& xr, Wide4& xi, const Wide4& c, const Wide4& s)
{
    const __m256d r = xr, i = xi;
    if constexpr (forward)
    {
        xr = _mm256_fmadd_pd (r, c, _mm256_mul_pd (i, s));
        xi = _mm256_fmsub_pd (i, c, _mm256_mul_pd (r, s));
    }
    else
    {
        xr = _mm256_fmsub_pd (r, c, _mm256_mul_pd (i, s));
        xi = _mm256_fmadd_pd (r, s, _mm256_mul_pd (i, c));
    }
}

template <bool forward>
inline ORVEL_FFT_AVX512 void rotate (Wide8& xr, Wide8& xi, const Wide8& c, const Wide8& s)
{
    const __m512d r = xr, i = xi;
    if constexpr (forward)
    {
        xr = _mm512_fmadd_pd (r, c, _mm512_mul_pd (i, s));
        xi = _mm512_fmsub_pd (i, c, _mm512_mul_pd (r, s));
    }
    else
    {
        xr = _mm512_fmsub_pd (r, c, _mm512_mul_pd (i, s));
        xi = _mm512_fmadd_pd (r, s, _mm512_mul_pd (i, c));
    }
}
#endif

/** Four complex values x0 ... x3 (or four vectors of them, one per lane). Named fields rather than arrays,
    so that they stay in registers. */
template <typename V>
struct Four
{
    V r0, r1, r2, r3, i0, i1, i2, i3;
};

/** x0 ... x3 from re[at + m * stride], im[at + m * stride] (vectors: from there on), and back. */
template <typename V>
ORVEL_FFT_INLINE void loadFour (Four<V>& x, const double* re, const double* im, int at, int stride)
{
    load (x.r0, re + at);
    load (x.r1, re + at + stride);
    load (x.r2, re + at + 2 * stride);
    load (x.r3, re + at + 3 * stride);
    load (x.i0, im + at);
    load (x.i1, im + at + stride);
    load (x.i2, im + at + 2 * stride);
    load (x.i3, im + at + 3 * stride);
}

template <typename V>
ORVEL_FFT_INLINE void storeFour (const Four<V>& x, double* re, double* im, int at, int stride)
{
    store (re + at, x.r0);
    store (re + at + stride, x.r1);
    store (re + at + 2 * stride, x.r2);
    store (re + at + 3 * stride, x.r3);
    store (im + at, x.i0);
    store (im + at + stride, x.i1);
    store (im + at + 2 * stride, x.i2);
    store (im + at + 3 * stride, x.i3);
}

/** The twiddles of the butterfly at j of a pass of length 4 q: w^mj = (c[m - 1], s[m - 1]), m = 1, 2, 3, from
    the pass's rows cos and sin of 2 pi m j / len. */
template <typename V>
struct Twiddles
{
    V c1, s1, c2, s2, c3, s3;
};

template <typename V>
ORVEL_FFT_INLINE void loadTwiddles (Twiddles<V>& w, const double* tw, int q, int j)
{
    load (w.c1, tw + j);
    load (w.s1, tw + q + j);
    load (w.c2, tw + 2 * q + j);
    load (w.s2, tw + 3 * q + j);
    load (w.c3, tw + 4 * q + j);
    load (w.s3, tw + 5 * q + j);
}

// The radix-4 butterfly: the radix-2 stages len and len / 2 together on the values j, j + q, j + 2 q, j + 3 q
// (len = 4 q) of a block, with w = exp (-+ 2 pi i / len) and w^q = -+ i folded into additions, so three
// twiddle products where two radix-2 stages take four.
// Forward, decimation in frequency (stage len first):
//   a0 = x0 + x2, a1 = x0 - x2, b0 = x1 + x3, b1 = x1 - x3;
//   x0 = a0 + b0, x1 = (a0 - b0) w^2j, x2 = (a1 - i b1) w^j, x3 = (a1 + i b1) w^3j.
// Inverse, decimation in time (stage len / 2 first): a = x1 w^2j, b = x2 w^j, c = x3 w^3j;
//   x0 = (x0 + a) + (b + c), x2 = (x0 + a) - (b + c), x1 = (x0 - a) + i (b - c), x3 = (x0 - a) - i (b - c).
// Without `twiddled` every twiddle is 1 (j = 0) and w is not read.
template <bool forward, bool twiddled, typename V>
ORVEL_FFT_INLINE void radix4 (Four<V>& x, const Twiddles<V>& w)
{
    if constexpr (forward)
    {
        const V a0r = x.r0 + x.r2, a0i = x.i0 + x.i2, a1r = x.r0 - x.r2, a1i = x.i0 - x.i2;
        const V b0r = x.r1 + x.r3, b0i = x.i1 + x.i3, b1r = x.r1 - x.r3, b1i = x.i1 - x.i3;
        x.r0 = a0r + b0r;
        x.i0 = a0i + b0i;
        x.r1 = a0r - b0r;
        x.i1 = a0i - b0i;
        x.r2 = a1r + b1i;
        x.i2 = a1i - b1r;
        x.r3 = a1r - b1i;
        x.i3 = a1i + b1r;
        if constexpr (twiddled)
        {
            rotate<true> (x.r1, x.i1, w.c2, w.s2);
            rotate<true> (x.r2, x.i2, w.c1, w.s1);
            rotate<true> (x.r3, x.i3, w.c3, w.s3);
        }
    }
    else
    {
        if constexpr (twiddled)
        {
            rotate<false> (x.r1, x.i1, w.c2, w.s2);
            rotate<false> (x.r2, x.i2, w.c1, w.s1);
            rotate<false> (x.r3, x.i3, w.c3, w.s3);
        }
        const V e0r = x.r0 + x.r1, e0i = x.i0 + x.i1, e1r = x.r0 - x.r1, e1i = x.i0 - x.i1;
        const V pr = x.r2 + x.r3, pi = x.i2 + x.i3, mr = x.r2 - x.r3, mi = x.i2 - x.i3;
        x.r0 = e0r + pr;
        x.i0 = e0i + pi;
        x.r2 = e0r - pr;
        x.i2 = e0i - pi;
        x.r1 = e1r - mi;
        x.i1 = e1i + mr;
        x.r3 = e1r + mi;
        x.i3 = e1i - mr;
    }
}

/** One radix-4 pass of length 4 q over count values; tw holds the pass's rows. V is double or a vector of
    doubles (q a multiple of its lanes). */
template <bool forward, typename V>
ORVEL_FFT_INLINE void radix4Pass (double* __restrict re, double* __restrict im, int count, int q,
                                  const double* __restrict tw)
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (double));
    for (int g = 0; g < count; g += 4 * q)
    {
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC ivdep
#endif
        for (int j = 0; j < q; j += lanes)
        {
            Four<V> x;
            Twiddles<V> w;
            loadFour (x, re, im, g + j, q);
            loadTwiddles (w, tw, q, j);
            radix4<forward, true> (x, w);
            storeFour (x, re, im, g + j, q);
        }
    }
}

// The radix-2 butterfly on a = x[j], b = x[j + h] with w the twiddle: forward (decimation in frequency)
// a = a + b, b = (a - b) conj (w); inverse (decimation in time) t = b w, b = a - t, a = a + t.
template <bool forward, typename V>
ORVEL_FFT_INLINE void radix2 (V& ar, V& ai, V& br, V& bi, const V& c, const V& s)
{
    if constexpr (forward)
    {
        V dr = ar - br, di = ai - bi;
        ar = ar + br;
        ai = ai + bi;
        rotate<true> (dr, di, c, s);
        br = dr;
        bi = di;
    }
    else
    {
        rotate<false> (br, bi, c, s);
        const V sr = ar + br, si = ai + bi;
        br = ar - br;
        bi = ai - bi;
        ar = sr;
        ai = si;
    }
}

/** The radix-2 stage over the whole length n (the first of the forward transform, the last of the inverse,
    where log2 (n) is odd): pairs j, j + n/2 with twiddle table entry j. */
template <bool forward, typename V>
ORVEL_FFT_INLINE void radix2Whole (double* __restrict re, double* __restrict im, const Plan& p)
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (double));
    const int h = p.n / 2;
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC ivdep
#endif
    for (int j = 0; j < h; j += lanes)
    {
        V ar, ai, br, bi, c, s;
        load (ar, re + j);
        load (ai, im + j);
        load (br, re + j + h);
        load (bi, im + j + h);
        load (c, p.cosT + j);
        load (s, p.sinT + j);
        radix2<forward> (ar, ai, br, bi, c, s);
        store (re + j, ar);
        store (im + j, ai);
        store (re + j + h, br);
        store (im + j + h, bi);
    }
}

/** Two rings of n values, left and right, whose place (at + k) mod n holds value k; each value goes with
    window[k]. With `at` a multiple of n / 4, every quarter of the values is one run of the ring. */
template <typename T>
struct Rings
{
    T* l;
    T* r;
    int at;
    const double* window;
    int mask;
};

/** One run of the rings from value k on: its left and right places and its window values, as pointers of
    their own (the compiler need not read them again after every store). */
template <typename T>
struct Run
{
    T* __restrict l;
    T* __restrict r;
    const double* __restrict window;

    Run (const Rings<T>& rings, int k)
        : l (rings.l + ((rings.at + k) & rings.mask)), r (rings.r + ((rings.at + k) & rings.mask)),
          window (rings.window + k)
    {
    }
};

/** Values j ... j + lanes - 1 of a run times the window. */
template <typename V>
ORVEL_FFT_INLINE void loadWindowed (V& xr, V& xi, const Run<const double>& in, int j)
{
    V w;
    load (w, in.window + j);
    load (xr, in.l + j);
    load (xi, in.r + j);
    xr = xr * w;
    xi = xi * w;
}

/** Adds values times the window into a run. */
template <typename V>
ORVEL_FFT_INLINE void addWindowed (const V& yr, const V& yi, const Run<double>& out, int j)
{
    V w, l, r;
    load (w, out.window + j);
    load (l, out.l + j);
    load (r, out.r + j);
    store (out.l + j, V (l + yr * w));
    store (out.r + j, V (r + yi * w));
}

// The first pass of the forward transform reading the windowed rings, and the last pass of the inverse
// adding into them (the overlap-add), so that neither takes a pass of its own. Odd powers of two: the
// radix-2 stage over the whole length; even ones: the radix-4 pass of length n. Runs of n / 4 values.
template <bool forward, typename V, typename T>
ORVEL_FFT_INLINE void radix2Rings (double* __restrict re, double* __restrict im, const Rings<T>& rings, const Plan& p)
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (double));
    const int h = p.n / 2, run = p.n / 4;
    for (int from = 0; from < h; from += run)
    {
        const Run<T> a (rings, from), b (rings, from + h);
        double* __restrict ra = re + from;
        double* __restrict ia = im + from;
        double* __restrict rb = re + from + h;
        double* __restrict ib = im + from + h;
        const double* __restrict cs = p.cosT + from;
        const double* __restrict sn = p.sinT + from;
        for (int j = 0; j < run; j += lanes)
        {
            V ar, ai, br, bi, c, s;
            load (c, cs + j);
            load (s, sn + j);
            if constexpr (forward)
            {
                loadWindowed (ar, ai, a, j);
                loadWindowed (br, bi, b, j);
                radix2<true> (ar, ai, br, bi, c, s);
                store (ra + j, ar);
                store (ia + j, ai);
                store (rb + j, br);
                store (ib + j, bi);
            }
            else
            {
                load (ar, ra + j);
                load (ai, ia + j);
                load (br, rb + j);
                load (bi, ib + j);
                radix2<false> (ar, ai, br, bi, c, s);
                addWindowed (ar, ai, a, j);
                addWindowed (br, bi, b, j);
            }
        }
    }
}

template <bool forward, typename V, typename T>
ORVEL_FFT_INLINE void radix4Rings (double* __restrict re, double* __restrict im, const Rings<T>& rings, const Plan& p)
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (double));
    const int q = p.n / 4;
    const double* tw = p.twiddlesFor (p.n);
    const Run<T> x0 (rings, 0), x1 (rings, q), x2 (rings, 2 * q), x3 (rings, 3 * q);
    for (int j = 0; j < q; j += lanes)
    {
        Four<V> x;
        Twiddles<V> w;
        loadTwiddles (w, tw, q, j);
        if constexpr (forward)
        {
            loadWindowed (x.r0, x.i0, x0, j);
            loadWindowed (x.r1, x.i1, x1, j);
            loadWindowed (x.r2, x.i2, x2, j);
            loadWindowed (x.r3, x.i3, x3, j);
            radix4<true, true> (x, w);
            storeFour (x, re, im, j, q);
        }
        else
        {
            loadFour (x, re, im, j, q);
            radix4<false, true> (x, w);
            addWindowed (x.r0, x.i0, x0, j);
            addWindowed (x.r1, x.i1, x1, j);
            addWindowed (x.r2, x.i2, x2, j);
            addWindowed (x.r3, x.i3, x3, j);
        }
    }
}

// The last radix-4 pass (length 16) and the last two radix-2 stages (lengths 4 and 2, one radix-4 butterfly
// with unit twiddles) of each block of 16 values together. The forward transform leaves each block of 16
// transposed as a 4 x 4 matrix: the value bound for place 4 m + e is at 4 e + m (see Fft::slots); the
// inverse takes them so. This copy works one value at a time, through a scratch block.
template <bool forward>
ORVEL_FFT_INLINE void lastSixteenPlain (double* __restrict re, double* __restrict im, int count, const Plan& p)
{
    const double* tw = p.twiddlesFor (16);
    const Twiddles<double> none {};
    for (int g = 0; g < count; g += 16)
    {
        double* r = re + g;
        double* i = im + g;
        double tr[16], ti[16];
        Four<double> x;
        Twiddles<double> w;
        if constexpr (forward)
        {
            for (int j = 0; j < 4; ++j)
            {
                loadFour (x, r, i, j, 4);
                loadTwiddles (w, tw, 4, j);
                radix4<true, true> (x, w);
                storeFour (x, r, i, j, 4);
            }
            for (int m = 0; m < 4; ++m)
            {
                loadFour (x, r, i, 4 * m, 1);
                radix4<true, false> (x, none);
                storeFour (x, tr, ti, m, 4);
            }
            std::copy (tr, tr + 16, r);
            std::copy (ti, ti + 16, i);
        }
        else
        {
            for (int m = 0; m < 4; ++m)
            {
                loadFour (x, r, i, m, 4);
                radix4<false, false> (x, none);
                storeFour (x, tr, ti, 4 * m, 1);
            }
            std::copy (tr, tr + 16, r);
            std::copy (ti, ti + 16, i);
            for (int j = 0; j < 4; ++j)
            {
                loadFour (x, r, i, j, 4);
                loadTwiddles (w, tw, 4, j);
                radix4<false, true> (x, w);
                storeFour (x, r, i, j, 4);
            }
        }
    }
}

/** Radix-2 stages of lengths 2 ... len on their own, twiddle j * (n / length): transforms below 16 values. */
template <bool forward>
void smallTransform (double* re, double* im, const Plan& p)
{
    auto stage = [&] (int len) {
        const int h = len / 2, step = p.n / len;
        for (int g = 0; g < p.n; g += len)
            for (int j = 0; j < h; ++j)
            {
                const int a = g + j, b = a + h;
                double xr = re[b], xi = im[b];
                if constexpr (forward)
                {
                    xr = re[a] - re[b];
                    xi = im[a] - im[b];
                    re[a] = re[a] + re[b];
                    im[a] = im[a] + im[b];
                    rotate<true> (xr, xi, p.cosT[j * step], p.sinT[j * step]);
                    re[b] = xr;
                    im[b] = xi;
                }
                else
                {
                    rotate<false> (xr, xi, p.cosT[j * step], p.sinT[j * step]);
                    re[b] = re[a] - xr;
                    im[b] = im[a] - xi;
                    re[a] = re[a] + xr;
                    im[a] = im[a] + xi;
                }
            }
    };
    if constexpr (forward)
        for (int len = p.n; len >= 2; len /= 2)
            stage (len);
    else
        for (int len = 2; len <= p.n; len *= 2)
            stage (len);
}

/** Whether the transform starts (forward) or ends (inverse) with a radix-2 stage over the whole length: an
    odd power of two, whose halves then take radix-4 passes. */
bool oddPower (int n)
{
    return (__builtin_ctz ((unsigned) n) & 1) != 0;
}

using BlockPasses = void (*) (double*, double*, int, const Plan&);

// The passes of a transform of len = 4^k >= 16 values, V values at a time: radix-4 passes down to length 64
// (forward) or up from it (inverse) around the last sixteen (`last`). A block that no longer fits the cache
// block runs its outer pass over the whole length and then each quarter on its own (`self`: this copy's
// passes again).
template <bool forward, typename V>
ORVEL_FFT_INLINE void blockPasses (double* re, double* im, int len, const Plan& p, BlockPasses last, BlockPasses self)
{
    if (len > CACHE_BLOCK)
    {
        if constexpr (forward)
            radix4Pass<true, V> (re, im, len, len / 4, p.twiddlesFor (len));
        for (int k = 0; k < 4; ++k)
            self (re + k * (len / 4), im + k * (len / 4), len / 4, p);
        if constexpr (! forward)
            radix4Pass<false, V> (re, im, len, len / 4, p.twiddlesFor (len));
        return;
    }
    if constexpr (forward)
    {
        for (int stage = len; stage > 16; stage /= 4)
            radix4Pass<true, V> (re, im, len, stage / 4, p.twiddlesFor (stage));
        last (re, im, len, p);
    }
    else
    {
        last (re, im, len, p);
        for (int stage = 64; stage <= len; stage *= 4)
            radix4Pass<false, V> (re, im, len, stage / 4, p.twiddlesFor (stage));
    }
}

/** The whole transform of n >= 16 values: an odd power of two starts (forward) or ends (inverse) with the
    radix-2 stage over the whole length, and its halves take the block passes. */
template <bool forward, typename V>
ORVEL_FFT_INLINE void scrambledPasses (double* re, double* im, const Plan& p, BlockPasses block)
{
    const bool odd = oddPower (p.n);
    const int len = odd ? p.n / 2 : p.n;
    if (forward && odd)
        radix2Whole<true, V> (re, im, p);
    for (int half = 0; half < p.n; half += len)
        block (re + half, im + half, len, p);
    if (! forward && odd)
        radix2Whole<false, V> (re, im, p);
}

/** The transform with its first pass reading the rings (forward) or its last adding into them (inverse),
    the block passes on the halves (odd powers) or quarters (even ones). */
template <bool forward, typename V, typename T>
ORVEL_FFT_INLINE void ringPasses (double* re, double* im, const Rings<T>& rings, const Plan& p, BlockPasses block)
{
    const int parts = oddPower (p.n) ? 2 : 4, len = p.n / parts;
    if constexpr (! forward)
        for (int k = 0; k < p.n; k += len)
            block (re + k, im + k, len, p);
    if (parts == 2)
        radix2Rings<forward, V> (re, im, rings, p);
    else
        radix4Rings<forward, V> (re, im, rings, p);
    if constexpr (forward)
        for (int k = 0; k < p.n; k += len)
            block (re + k, im + k, len, p);
}

// Each copy's entry points: the block passes, the whole scrambled transform, and the transform over rings.
template <bool forward>
void blockPlain (double* re, double* im, int len, const Plan& p)
{
    blockPasses<forward, double> (re, im, len, p, lastSixteenPlain<forward>, blockPlain<forward>);
}

template <bool forward>
void scrambledPlain (double* re, double* im, const Plan& p)
{
    scrambledPasses<forward, double> (re, im, p, blockPlain<forward>);
}

template <bool forward, typename T>
void ringsPlain (double* re, double* im, const Rings<T>& rings, const Plan& p)
{
    ringPasses<forward, double> (re, im, rings, p, blockPlain<forward>);
}

#if ORVEL_FFT_AVX2
/** The four rows of a 4 x 4 matrix of doubles into its columns, in place. */
inline __attribute__ ((target ("avx2,fma"))) void transpose (Wide4& a, Wide4& b, Wide4& c, Wide4& d)
{
    const __m256d t0 = _mm256_unpacklo_pd (a, b), t1 = _mm256_unpackhi_pd (a, b);
    const __m256d t2 = _mm256_unpacklo_pd (c, d), t3 = _mm256_unpackhi_pd (c, d);
    a = _mm256_permute2f128_pd (t0, t2, 0x20);
    b = _mm256_permute2f128_pd (t1, t3, 0x20);
    c = _mm256_permute2f128_pd (t0, t2, 0x31);
    d = _mm256_permute2f128_pd (t1, t3, 0x31);
}

/** The same on each half of the vectors: two 4 x 4 matrices side by side. */
inline ORVEL_FFT_AVX512 void transpose (Wide8& a, Wide8& b, Wide8& c, Wide8& d)
{
    const __m512i firstPair = _mm512_set_epi64 (13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i secondPair = _mm512_set_epi64 (15, 14, 7, 6, 11, 10, 3, 2);
    const __m512d t0 = _mm512_unpacklo_pd (a, b), t1 = _mm512_unpackhi_pd (a, b);
    const __m512d t2 = _mm512_unpacklo_pd (c, d), t3 = _mm512_unpackhi_pd (c, d);
    a = _mm512_permutex2var_pd (t0, firstPair, t2);
    b = _mm512_permutex2var_pd (t1, firstPair, t3);
    c = _mm512_permutex2var_pd (t0, secondPair, t2);
    d = _mm512_permutex2var_pd (t1, secondPair, t3);
}

/** The two butterflies of the last sixteen on rows held in vectors, the rows transposed between them (the
    transposes, like rotate, are inlined where the callers' target allows). */
template <bool forward, typename V>
ORVEL_FFT_INLINE void sixteen (Four<V>& x, const Twiddles<V>& w)
{
    radix4<forward, forward> (x, w);
    transpose (x.r0, x.r1, x.r2, x.r3);
    transpose (x.i0, x.i1, x.i2, x.i3);
    radix4<forward, ! forward> (x, w);
}

/** lastSixteenPlain four values at a time: each vector holds a row of the block, and the rows are
    transposed in registers between the two butterflies. */
template <bool forward>
inline __attribute__ ((target ("avx2,fma"), always_inline)) void lastSixteenAvx2 (double* __restrict re, double* __restrict im,
                                                                             int count, const Plan& p)
{
    Twiddles<Wide4> w;
    loadTwiddles (w, p.twiddlesFor (16), 4, 0);
    for (int g = 0; g < count; g += 16)
    {
        Four<Wide4> x;
        loadFour (x, re, im, g, 4);
        sixteen<forward> (x, w);
        storeFour (x, re, im, g, 4);
    }
}

template <bool forward>
__attribute__ ((target ("avx2,fma"), flatten)) void blockAvx2 (double* re, double* im, int len, const Plan& p)
{
    blockPasses<forward, Wide4> (re, im, len, p, lastSixteenAvx2<forward>, blockAvx2<forward>);
}

template <bool forward>
__attribute__ ((target ("avx2,fma"), flatten)) void scrambledAvx2 (double* re, double* im, const Plan& p)
{
    scrambledPasses<forward, Wide4> (re, im, p, blockAvx2<forward>);
}

template <bool forward, typename T>
__attribute__ ((target ("avx2,fma"), flatten)) void ringsAvx2 (double* re, double* im, const Rings<T>& rings, const Plan& p)
{
    ringPasses<forward, Wide4> (re, im, rings, p, blockAvx2<forward>);
}


// The AVX-512 copy: the passes above eight values at a time, and the last sixteen two blocks at a time.

/** Row `row` of the block of 16 at p in the lower half, the same row of the next block in the upper. */
ORVEL_FFT_INLINE ORVEL_FFT_AVX512 Wide8 loadRowPair (const double* p, int row)
{
    return _mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_loadu_pd (p + 4 * row)), _mm256_loadu_pd (p + 16 + 4 * row), 1);
}

ORVEL_FFT_INLINE ORVEL_FFT_AVX512 void storeRowPair (double* p, int row, const Wide8& v)
{
    _mm256_storeu_pd (p + 4 * row, _mm512_castpd512_pd256 (v));
    _mm256_storeu_pd (p + 16 + 4 * row, _mm512_extractf64x4_pd (v, 1));
}

template <bool forward>
ORVEL_FFT_INLINE ORVEL_FFT_AVX512 void lastSixteenAvx512 (double* __restrict re, double* __restrict im, int count,
                                                          const Plan& p)
{
    const double* tw = p.twiddlesFor (16);
    Twiddles<Wide8> w;
    w.c1 = _mm512_broadcast_f64x4 (_mm256_loadu_pd (tw));
    w.s1 = _mm512_broadcast_f64x4 (_mm256_loadu_pd (tw + 4));
    w.c2 = _mm512_broadcast_f64x4 (_mm256_loadu_pd (tw + 8));
    w.s2 = _mm512_broadcast_f64x4 (_mm256_loadu_pd (tw + 12));
    w.c3 = _mm512_broadcast_f64x4 (_mm256_loadu_pd (tw + 16));
    w.s3 = _mm512_broadcast_f64x4 (_mm256_loadu_pd (tw + 20));
    int g = 0;
    for (; g + 32 <= count; g += 32)
    {
        double* r = re + g;
        double* i = im + g;
        Four<Wide8> x { loadRowPair (r, 0), loadRowPair (r, 1), loadRowPair (r, 2), loadRowPair (r, 3),
                        loadRowPair (i, 0), loadRowPair (i, 1), loadRowPair (i, 2), loadRowPair (i, 3) };
        sixteen<forward> (x, w);
        storeRowPair (r, 0, x.r0);
        storeRowPair (r, 1, x.r1);
        storeRowPair (r, 2, x.r2);
        storeRowPair (r, 3, x.r3);
        storeRowPair (i, 0, x.i0);
        storeRowPair (i, 1, x.i1);
        storeRowPair (i, 2, x.i2);
        storeRowPair (i, 3, x.i3);
    }
    if (g < count)
        lastSixteenAvx2<forward> (re + g, im + g, count - g, p);
}

template <bool forward>
ORVEL_FFT_AVX512 __attribute__ ((flatten)) void blockAvx512 (double* re, double* im, int len, const Plan& p)
{
    blockPasses<forward, Wide8> (re, im, len, p, lastSixteenAvx512<forward>, blockAvx512<forward>);
}

template <bool forward>
ORVEL_FFT_AVX512 __attribute__ ((flatten)) void scrambledAvx512 (double* re, double* im, const Plan& p)
{
    scrambledPasses<forward, Wide8> (re, im, p, blockAvx512<forward>);
}

template <bool forward, typename T>
ORVEL_FFT_AVX512 __attribute__ ((flatten)) void ringsAvx512 (double* re, double* im, const Rings<T>& rings, const Plan& p)
{
    ringPasses<forward, Wide8> (re, im, rings, p, blockAvx512<forward>);
}
#endif

/** The scrambled transform and the one over rings by the copy of the passes with `lanes` values per vector. */
template <bool forward>
void scrambledCopy (int lanes, double* re, double* im, const Plan& p)
{
#if ORVEL_FFT_AVX2
    if (lanes == 8)
        return scrambledAvx512<forward> (re, im, p);
    if (lanes == 4)
        return scrambledAvx2<forward> (re, im, p);
#endif
    scrambledPlain<forward> (re, im, p);
}

template <bool forward, typename T>
void ringsCopy (int lanes, double* re, double* im, const Rings<T>& rings, const Plan& p)
{
#if ORVEL_FFT_AVX2
    if (lanes == 8)
        return ringsAvx512<forward> (re, im, rings, p);
    if (lanes == 4)
        return ringsAvx2<forward> (re, im, rings, p);
#endif
    ringsPlain<forward> (re, im, rings, p);
}

/** Places i and t (i) of each block of 16 swapped, t (4 m + e) = 4 e + m: the layout the radix-4 passes
    leave (forward) or take (inverse). */
void transposeBlocks (double* re, double* im, int n)
{
    for (int g = 0; g < n; g += 16)
        for (int m = 0; m < 4; ++m)
            for (int e = m + 1; e < 4; ++e)
            {
                std::swap (re[g + 4 * m + e], re[g + 4 * e + m]);
                std::swap (im[g + 4 * m + e], im[g + 4 * e + m]);
            }
}

} // namespace

Fft::Fft (int length) : n (length)
{
#if ORVEL_FFT_AVX2
    if (hasAvx2() && __builtin_cpu_supports ("fma"))
        lanes = hasAvx512() ? 8 : 4;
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

    slot.resize ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        const int r = rev[(size_t) k];
        slot[(size_t) k] = n < 16 ? r : (r & ~15) | ((r & 3) << 2) | ((r >> 2) & 3);
    }

    // The radix-4 passes' rows, from the tables: angle index i = m j (n / len) below 3n/4, where the
    // entries from n/2 on are the exact negatives of those half a turn earlier.
    passAt.assign ((size_t) bits + 1, 0);
    for (int len = 16; len <= n; len *= 4)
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
        if (n >= 16)
            transposeBlocks (re, im, n);
        reorder (re, im);
        return;
    }

    reorder (re, im);
    if (n >= 16)
        transposeBlocks (re, im, n);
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
    const Plan plan { n, cosT.data(), sinT.data(), passTw.data(), passAt.data() };
    if (n < 16)
        return smallTransform<true> (re, im, plan);
    scrambledCopy<true> (lanes, re, im, plan);
}

void Fft::inverseScrambledUnscaled (double* re, double* im) const
{
    const Plan plan { n, cosT.data(), sinT.data(), passTw.data(), passAt.data() };
    if (n < 16)
        return smallTransform<false> (re, im, plan);
    scrambledCopy<false> (lanes, re, im, plan);
}

bool Fft::ringsInPasses (int at) const noexcept
{
    return n >= 64 && at >= 0 && at < n && at % (n / 4) == 0;
}

void Fft::forwardScrambledFromRings (const double* l, const double* r, int at, const double* window, double* re,
                                     double* im) const
{
    if (! ringsInPasses (at))
    {
        for (int k = 0; k < n; ++k)
        {
            const int from = (at + k) & (n - 1);
            re[k] = l[from] * window[k];
            im[k] = r[from] * window[k];
        }
        forwardScrambled (re, im);
        return;
    }
    const Plan plan { n, cosT.data(), sinT.data(), passTw.data(), passAt.data() };
    ringsCopy<true> (lanes, re, im, Rings<const double> { l, r, at, window, n - 1 }, plan);
}

void Fft::inverseScrambledAddToRings (double* re, double* im, const double* window, double* l, double* r,
                                      int at) const
{
    if (! ringsInPasses (at))
    {
        inverseScrambledUnscaled (re, im);
        for (int k = 0; k < n; ++k)
        {
            const int to = (at + k) & (n - 1);
            l[to] += re[k] * window[k];
            r[to] += im[k] * window[k];
        }
        return;
    }
    const Plan plan { n, cosT.data(), sinT.data(), passTw.data(), passAt.data() };
    ringsCopy<false> (lanes, re, im, Rings<double> { l, r, at, window, n - 1 }, plan);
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
