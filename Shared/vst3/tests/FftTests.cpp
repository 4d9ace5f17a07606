#include <fx/FFT.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using orvel::fx::Fft;

struct Signal
{
    std::vector<double> re, im;
};

Signal randomSignal (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    Signal s { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
    for (int i = 0; i < n; ++i)
    {
        s.re[(size_t) i] = u (rng);
        s.im[(size_t) i] = u (rng);
    }
    return s;
}

// Direct DFT in long double, exponent index reduced mod n so the angles stay exact.
Signal naiveDft (const Signal& x, bool inverse)
{
    const int n = (int) x.re.size();
    const long double sign = inverse ? 1.0L : -1.0L;
    const long double pi = 3.141592653589793238462643383279502884L;
    Signal out { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
    for (int k = 0; k < n; ++k)
    {
        long double sr = 0, si = 0;
        for (int m = 0; m < n; ++m)
        {
            const long double angle = sign * 2.0L * pi * (long double) (((long long) k * m) % n) / n;
            const long double c = std::cos (angle), s = std::sin (angle);
            sr += x.re[(size_t) m] * c - x.im[(size_t) m] * s;
            si += x.re[(size_t) m] * s + x.im[(size_t) m] * c;
        }
        out.re[(size_t) k] = (double) (inverse ? sr / n : sr);
        out.im[(size_t) k] = (double) (inverse ? si / n : si);
    }
    return out;
}

// The textbook loop: bit reversal, then len = 2 ... n, groups, j, twiddles from the fft's own tables.
void textbook (const Fft& fft, double* re, double* im, bool inverse)
{
    const int n = fft.size();
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < r)
        {
            std::swap (re[i], re[r]);
            std::swap (im[i], im[r]);
        }
    }
    const auto& cosT = fft.cosTable();
    const auto& sinT = fft.sinTable();
    for (int len = 2; len <= n; len *= 2)
    {
        const int half = len / 2, stride = n / len;
        for (int g = 0; g < n; g += len)
            for (int j = 0; j < half; ++j)
            {
                const double wr = cosT[(size_t) (j * stride)], wi = sinT[(size_t) (j * stride)];
                const int a = g + j, b = g + j + half;
                double tr, ti;
                if (inverse)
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
    }
    if (inverse)
        for (int k = 0; k < n; ++k)
        {
            re[k] = re[k] / n;
            im[k] = im[k] / n;
        }
}

double largestError (const Signal& a, const Signal& b)
{
    double worst = 0;
    for (size_t i = 0; i < a.re.size(); ++i)
        worst = std::max ({ worst, std::abs (a.re[i] - b.re[i]), std::abs (a.im[i] - b.im[i]) });
    return worst;
}

class FftSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (FftSizes, ForwardAndInverseMatchTheDirectDft)
{
    const int n = GetParam();
    const Fft fft (n);
    const auto x = randomSignal (n, 1234u + (unsigned) n);
    for (const bool inverse : { false, true })
    {
        auto y = x;
        fft.run (y.re.data(), y.im.data(), inverse);
        const auto expected = naiveDft (x, inverse);
        // Rounding grows with log2(n); the forward result is n times larger than the inverse.
        const double scale = inverse ? 1.0 : std::sqrt ((double) n);
        EXPECT_LT (largestError (y, expected), 1e-14 * scale * (1 + std::log2 ((double) n)) * 4)
            << "n = " << n << (inverse ? " inverse" : " forward");
    }
}

TEST_P (FftSizes, RoundsExactlyLikeTheTextbookLoop)
{
    const int n = GetParam();
    const Fft fft (n);
    const auto x = randomSignal (n, 99u + (unsigned) n);
    for (const bool inverse : { false, true })
    {
        auto fast = x, slow = x;
        fft.run (fast.re.data(), fast.im.data(), inverse);
        textbook (fft, slow.re.data(), slow.im.data(), inverse);
        EXPECT_EQ (0, std::memcmp (fast.re.data(), slow.re.data(), sizeof (double) * (size_t) n)) << "n = " << n;
        EXPECT_EQ (0, std::memcmp (fast.im.data(), slow.im.data(), sizeof (double) * (size_t) n)) << "n = " << n;
    }
}

TEST_P (FftSizes, ForwardThenInverseReturnsTheInput)
{
    const int n = GetParam();
    const Fft fft (n);
    const auto x = randomSignal (n, 7u);
    auto y = x;
    fft.run (y.re.data(), y.im.data(), false);
    fft.run (y.re.data(), y.im.data(), true);
    EXPECT_LT (largestError (x, y), 1e-15 * (1 + std::log2 ((double) n)) * 4);
}

INSTANTIATE_TEST_SUITE_P (PowersOfTwo, FftSizes, ::testing::Values (1, 2, 4, 8, 16, 32, 64, 128, 512, 1024, 2048));

TEST (Fft, BigSizesRoundLikeTheTextbookLoopAndRoundTrip)
{
    for (const int n : { 4096, 8192, 16384 })
    {
        const Fft fft (n);
        const auto x = randomSignal (n, 5u);
        auto fast = x, slow = x;
        fft.run (fast.re.data(), fast.im.data(), false);
        textbook (fft, slow.re.data(), slow.im.data(), false);
        EXPECT_EQ (0, std::memcmp (fast.re.data(), slow.re.data(), sizeof (double) * (size_t) n)) << n;
        EXPECT_EQ (0, std::memcmp (fast.im.data(), slow.im.data(), sizeof (double) * (size_t) n)) << n;
        fft.run (fast.re.data(), fast.im.data(), true);
        EXPECT_LT (largestError (x, fast), 1e-14) << n;
    }
}

TEST (Fft, TablesHoldTheCosineAndSineOfEachStep)
{
    const Fft fft (16);
    ASSERT_EQ (8u, fft.cosTable().size());
    ASSERT_EQ (8u, fft.sinTable().size());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_DOUBLE_EQ (std::cos (2 * M_PI * i / 16), fft.cosTable()[(size_t) i]);
        EXPECT_DOUBLE_EQ (std::sin (2 * M_PI * i / 16), fft.sinTable()[(size_t) i]);
    }
}

TEST (Fft, KnownSpectra)
{
    const int n = 64;
    const Fft fft (n);
    struct Case
    {
        const char* name;
        std::function<double (int)> x;
        std::function<double (int)> bin;
    };
    const std::vector<Case> cases {
        { "impulse at 0", [] (int m) { return m == 0 ? 1.0 : 0.0; }, [] (int) { return 1.0; } },
        { "constant 1", [] (int) { return 1.0; }, [n] (int k) { return k == 0 ? (double) n : 0.0; } },
        { "cosine at bin 3", [n] (int m) { return std::cos (2 * M_PI * 3 * m / n); },
          [n] (int k) { return k == 3 || k == n - 3 ? n / 2.0 : 0.0; } },
    };
    for (const auto& c : cases)
    {
        std::vector<double> re ((size_t) n), im ((size_t) n, 0.0);
        for (int m = 0; m < n; ++m)
            re[(size_t) m] = c.x (m);
        fft.run (re.data(), im.data(), false);
        for (int k = 0; k < n; ++k)
        {
            EXPECT_NEAR (c.bin (k), re[(size_t) k], 1e-12) << c.name << " bin " << k;
            EXPECT_NEAR (0.0, im[(size_t) k], 1e-12) << c.name << " bin " << k;
        }
    }
}

TEST (Fft, LengthOneLeavesTheDataAlone)
{
    const Fft fft (1);
    double re = 0.25, im = -3.5;
    fft.run (&re, &im, false);
    EXPECT_EQ (0.25, re);
    EXPECT_EQ (-3.5, im);
    fft.run (&re, &im, true);
    EXPECT_EQ (0.25, re);
    EXPECT_EQ (-3.5, im);
}

} // namespace
