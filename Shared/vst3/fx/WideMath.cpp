/*
 * Applies a logarithm or exponential to whole arrays by one of two routes, chosen once from the
 * processor: a vector kernel taking four doubles, or the standard function value by value. The
 * public functions only pair a kernel with its plain counterpart, and each or eachOfRepeating
 * picks the route. Leftover values go through the kernel too, so a value's place in the array does
 * not decide which library computes it. The repeating form also reads and updates a history that
 * the caller owns.
 */
#include "WideMath.h"

#include "Wide.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if ORVEL_WIDE_MATH
#include <immintrin.h>

// glibc's vector maths (libmvec): four doubles at a time, the AVX2 variants.
extern "C" __m256d _ZGVdN4v_log (__m256d) noexcept;
extern "C" __m256d _ZGVdN4v_log10 (__m256d) noexcept;
extern "C" __m256d _ZGVdN4v_exp (__m256d) noexcept;
#define ORVEL_WIDE_KERNEL(name) _ZGVdN4v_##name
#else
// Kernel is std::nullptr_t in this build, so the same calls compile and the argument goes unused.
#define ORVEL_WIDE_KERNEL(name) nullptr
#endif

namespace orvel::fx
{

namespace
{

using Plain = double (*) (double);

#if ORVEL_WIDE_MATH
using Kernel = __m256d (*) (__m256d);
const bool wide = hasAvx2();

__attribute__ ((target ("avx2"))) void fourAtATime (Kernel kernel, const double* in, double* out, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd (out + i, kernel (_mm256_loadu_pd (in + i)));
    if (i == count)
        return;
    // 1.0 is an ordinary argument for all three functions (log gives 0, exp gives e), so the
    // padding raises no domain or range error. With count = 10, two values land here and two
    // padded results are dropped.
    double rest[4] = { 1.0, 1.0, 1.0, 1.0 };   // the last values through the same kernel, padded
    std::copy (in + i, in + count, rest);
    _mm256_storeu_pd (rest, kernel (_mm256_loadu_pd (rest)));
    std::copy (rest, rest + (count - i), out + i);
}
/** fourAtATime for values that mostly repeat: a group of four whose arguments all equal the last ones
    (lastIn) takes the last results (lastOut); any other group goes through the kernel and is kept. */
__attribute__ ((target ("avx2"))) void fourAtATimeRepeating (Kernel kernel, const double* in, double* out, int count,
                                                              double* lastIn, double* lastOut) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d x = _mm256_loadu_pd (in + i);
        // All four mask bits must be set, so one changed value recomputes its whole group. A NaN
        // never compares equal, so its group goes through the kernel on every call.
        if (_mm256_movemask_pd (_mm256_cmp_pd (x, _mm256_loadu_pd (lastIn + i), _CMP_EQ_OQ)) == 0xF)
        {
            _mm256_storeu_pd (out + i, _mm256_loadu_pd (lastOut + i));
            continue;
        }
        const __m256d y = kernel (x);
        _mm256_storeu_pd (out + i, y);
        _mm256_storeu_pd (lastIn + i, x);
        _mm256_storeu_pd (lastOut + i, y);
    }
    if (i == count)
        return;
    // These one to three values are computed without a comparison. Their history is still kept,
    // because a later call with a larger count may compare them as part of a full group. in is
    // read again after out is written, so the two must not overlap.
    fourAtATime (kernel, in + i, out + i, count - i);
    std::copy (in + i, in + count, lastIn + i);
    std::copy (out + i, out + count, lastOut + i);
}
#else
using Kernel = std::nullptr_t;
#endif

void each (Kernel kernel, Plain plain, const double* in, double* out, int count) noexcept
{
#if ORVEL_WIDE_MATH
    if (wide)
        return fourAtATime (kernel, in, out, count);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = plain (in[i]);
}

// Unlike ==, this tells +0 from -0 and finds a NaN equal to itself, so a repeated NaN is not
// recomputed.
bool sameBits (double a, double b) noexcept
{
    std::uint64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

void eachOfRepeating (Kernel kernel, Plain plain, const double* in, double* out, int count, double* lastIn,
                      double* lastOut) noexcept
{
#if ORVEL_WIDE_MATH
    if (wide)
        return fourAtATimeRepeating (kernel, in, out, count, lastIn, lastOut);
#endif
    for (int i = 0; i < count; ++i)
    {
        if (! sameBits (in[i], lastIn[i]))
        {
            lastIn[i] = in[i];
            lastOut[i] = plain (in[i]);
        }
        out[i] = lastOut[i];
    }
}

// std::log is overloaded; these wrappers give each function one address of type Plain.
double plainLog (double x) { return std::log (x); }
double plainLog10 (double x) { return std::log10 (x); }
double plainExp (double x) { return std::exp (x); }

} // namespace

void logs (const double* in, double* out, int count) noexcept
{
    each (ORVEL_WIDE_KERNEL (log), plainLog, in, out, count);
}

void log10s (const double* in, double* out, int count) noexcept
{
    each (ORVEL_WIDE_KERNEL (log10), plainLog10, in, out, count);
}

void exps (const double* in, double* out, int count) noexcept
{
    each (ORVEL_WIDE_KERNEL (exp), plainExp, in, out, count);
}

// A history of lastIn = 1 and lastOut = 0 is a valid start; zeros in both are not, since an
// argument of 0 would then return 0 in place of -inf.
void logsOfRepeating (const double* in, double* out, int count, double* lastIn, double* lastOut) noexcept
{
    eachOfRepeating (ORVEL_WIDE_KERNEL (log), plainLog, in, out, count, lastIn, lastOut);
}

} // namespace orvel::fx
