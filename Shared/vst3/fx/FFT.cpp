#include "FFT.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
inline void butterfly (double* __restrict re, double* __restrict im, int a, int b, double wr, double wi)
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

// Butterflies within one stage are independent, so the order in which they run does not change any
// result; only the arithmetic of each one matters.
template <bool inverse>
void stages (double* __restrict re, double* __restrict im, int n, const double* cosT, const double* sinT,
             const double* stageCos, const double* stageSin)
{
    // len 2 and 4: few butterflies per group, so loop over groups with the twiddles held in registers.
    if (n >= 2)
    {
        const double wr = cosT[0], wi = sinT[0];
        for (int g = 0; g < n; g += 2)
            butterfly<inverse> (re, im, g, g + 1, wr, wi);
    }
    if (n >= 4)
    {
        const int stride = n / 4;
        const double wr0 = cosT[0], wi0 = sinT[0], wr1 = cosT[stride], wi1 = sinT[stride];
        for (int g = 0; g < n; g += 4)
        {
            butterfly<inverse> (re, im, g, g + 2, wr0, wi0);
            butterfly<inverse> (re, im, g + 1, g + 3, wr1, wi1);
        }
    }
    for (int len = 8; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const double* wr = stageCos + (half - 1);
        const double* wi = stageSin + (half - 1);
        for (int g = 0; g < n; g += len)
        {
            double* __restrict ar = re + g;
            double* __restrict ai = im + g;
            double* __restrict br = re + g + half;
            double* __restrict bi = im + g + half;
            for (int j = 0; j < half; ++j)
            {
                double tr, ti;
                if constexpr (inverse)
                {
                    tr = wr[j] * br[j] - wi[j] * bi[j];
                    ti = wr[j] * bi[j] + wi[j] * br[j];
                }
                else
                {
                    tr = wr[j] * br[j] + wi[j] * bi[j];
                    ti = wr[j] * bi[j] - wi[j] * br[j];
                }
                const double xr = ar[j], xi = ai[j];
                br[j] = xr - tr;
                bi[j] = xi - ti;
                ar[j] = xr + tr;
                ai[j] = xi + ti;
            }
        }
    }
}

} // namespace

Fft::Fft (int length) : n (length)
{
    if (n < 1)
        return;

    const int bits = bitsFor (n);
    rev.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        rev[(size_t) i] = reversed (i, bits);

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

    for (int i = 0; i < n; ++i)
    {
        const int r = rev[(size_t) i];
        if (i < r)
        {
            std::swap (re[i], re[r]);
            std::swap (im[i], im[r]);
        }
    }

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

void Fft::butterflies (double* re, double* im, bool inverse) const
{
    if (inverse)
        stages<true> (re, im, n, cosT.data(), sinT.data(), stageCos.data(), stageSin.data());
    else
        stages<false> (re, im, n, cosT.data(), sinT.data(), stageCos.data(), stageSin.data());
}

} // namespace orvel::fx
