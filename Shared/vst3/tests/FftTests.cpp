/*
 * Checks the FFT against slower references, against known spectra and against itself. Random
 * signals from fixed seeds run through the in-place transform and are compared within bounds that
 * grow with the length: a direct DFT serves the small sizes, a long double FFT the sizes up to
 * 16384. The scrambled and ring variants must instead match their step-by-step equivalents bit for
 * bit. In run the inverse divides by n, while the unscaled inverses leave that to the caller.
 */
#include <fx/FFT.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace
{

using orvel::fx::Fft;

// A complex signal in two arrays, which must have the same length.
struct Signal
{
    std::vector<double> re, im;
};

// The same n and seed give the same values, so a failure can be repeated.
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
            // Whole turns are dropped before the angle is formed: for n = 8, k = 3 and m = 7, 21
            // mod 8 leaves 5, an angle of 5/8 turn.
            const long double angle = sign * 2.0L * pi * (long double) (((long long) k * m) % n) / n;
            const long double c = std::cos (angle), s = std::sin (angle);
            sr += x.re[(size_t) m] * c - x.im[(size_t) m] * s;
            si += x.re[(size_t) m] * s + x.im[(size_t) m] * c;
        }
        // The factor 1 / n goes to the inverse alone, as in the transform's run.
        out.re[(size_t) k] = (double) (inverse ? sr / n : sr);
        out.im[(size_t) k] = (double) (inverse ? si / n : si);
    }
    return out;
}

// The textbook radix-2 loop in long double, twiddles exact to long double: a reference whose own rounding
// lies far below the transform's, at any size, in n log n steps.
Signal longDoubleFft (const Signal& x, bool inverse)
{
    const int n = (int) x.re.size();
    std::vector<std::complex<long double>> v ((size_t) n);
    int bits = 0;
    // Finds log2 (n); n has to be a power of two for the loops below.
    while ((1 << bits) < n)
        ++bits;
    // Puts each input at its index with the bits reversed, as the merging below needs: for n = 8,
    // index 3 (011) goes to 6 (110).
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        v[(size_t) r] = { x.re[(size_t) i], x.im[(size_t) i] };
    }
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double sign = inverse ? 1.0L : -1.0L;
    // Merges neighbouring halves into blocks of 2, 4 and so on up to n.
    for (int len = 2; len <= n; len *= 2)
        for (int g = 0; g < n; g += len)
            for (int j = 0; j < len / 2; ++j)
            {
                const long double angle = sign * 2.0L * pi * j / len;
                const auto t = std::complex<long double> (std::cos (angle), std::sin (angle)) * v[(size_t) (g + j + len / 2)];
                // The upper half is written first, as it needs the lower value before t is added
                // to it.
                v[(size_t) (g + j + len / 2)] = v[(size_t) (g + j)] - t;
                v[(size_t) (g + j)] += t;
            }
    Signal out { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
    for (int k = 0; k < n; ++k)
    {
        out.re[(size_t) k] = (double) (inverse ? v[(size_t) k].real() / n : v[(size_t) k].real());
        out.im[(size_t) k] = (double) (inverse ? v[(size_t) k].imag() / n : v[(size_t) k].imag());
    }
    return out;
}

// The bound for a transform of values within -1 ... 1: the results grow as sqrt (n) (forward) or shrink as
// 1 / sqrt (n) (inverse), and rounding may add about two units in the last place of that scale per radix-2
// stage (the transform stays near a tenth of it on random data).
double allowedError (int n, bool inverse)
{
    const double scale = inverse ? 1.0 / std::sqrt ((double) n) : std::sqrt ((double) n);
    // For n = 1024 the forward bound is 4e-16 * 32 * 11, about 1.4e-13. The 1 added to the
    // logarithm counts one stage more than there are.
    return 4e-16 * scale * (1 + std::log2 ((double) n));
}

// The largest absolute difference in either part; b must be at least as long as a.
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
        // The transform overwrites its input, so it gets a copy and x remains for the reference.
        auto y = x;
        fft.run (y.re.data(), y.im.data(), inverse);
        const auto expected = naiveDft (x, inverse);
        // Rounding grows with log2(n); the forward result is n times larger than the inverse.
        const double scale = inverse ? 1.0 : std::sqrt ((double) n);
        // For n = 1024 forward this allows 1e-14 * 32 * 11 * 4, about 1.4e-11.
        EXPECT_LT (largestError (y, expected), 1e-14 * scale * (1 + std::log2 ((double) n)) * 4)
            << "n = " << n << (inverse ? " inverse" : " forward");
    }
}

TEST_P (FftSizes, ScrambledPairKeepsEachBinInItsSlot)
{
    const int n = GetParam();
    const Fft fft (n);
    const auto x = randomSignal (n, 99u + (unsigned) n);
    auto natural = x, scrambled = x;
    fft.run (natural.re.data(), natural.im.data(), false);
    fft.forwardScrambled (scrambled.re.data(), scrambled.im.data());
    // Entry k tells where the scrambled result keeps bin k.
    const auto& slots = fft.slots();
    for (int k = 0; k < n; ++k)
    {
        // Exact equality: the two results may differ in order only, not in rounding.
        ASSERT_EQ (natural.re[(size_t) k], scrambled.re[(size_t) slots[(size_t) k]]) << "n = " << n << ", bin " << k;
        ASSERT_EQ (natural.im[(size_t) k], scrambled.im[(size_t) slots[(size_t) k]]) << "n = " << n << ", bin " << k;
    }
    // Takes the spectrum in its scrambled order and leaves out the factor 1 / n, which the loop
    // below applies.
    fft.inverseScrambledUnscaled (scrambled.re.data(), scrambled.im.data());
    for (int k = 0; k < n; ++k)
    {
        scrambled.re[(size_t) k] /= n;
        scrambled.im[(size_t) k] /= n;
    }
    EXPECT_LT (largestError (x, scrambled), 1e-15 * (1 + std::log2 ((double) n))) << "n = " << n;
}

TEST_P (FftSizes, ForwardThenInverseReturnsTheInput)
{
    const int n = GetParam();
    const Fft fft (n);
    const auto x = randomSignal (n, 7u);
    auto y = x;
    fft.run (y.re.data(), y.im.data(), false);
    // This inverse scales by itself, so y is compared with x directly.
    fft.run (y.re.data(), y.im.data(), true);
    EXPECT_LT (largestError (x, y), 1e-15 * (1 + std::log2 ((double) n)) * 4);
}

// Length 1 has log2 of 0, where the 1 in the bounds keeps them above zero.
INSTANTIATE_TEST_SUITE_P (PowersOfTwo, FftSizes, ::testing::Values (1, 2, 4, 8, 16, 32, 64, 128, 512, 1024, 2048));

TEST (Fft, EverySizeAgreesWithALongDoubleTransform)
{
    // The direct DFT would take about 268 million steps at 16384, so the n log n reference is
    // used.
    for (int n = 2; n <= 16384; n *= 2)
        for (const bool inverse : { false, true })
        {
            const Fft fft (n);
            const auto x = randomSignal (n, 5u + (unsigned) n);
            auto y = x;
            fft.run (y.re.data(), y.im.data(), inverse);
            EXPECT_LT (largestError (y, longDoubleFft (x, inverse)), allowedError (n, inverse))
                << "n = " << n << (inverse ? " inverse" : " forward");
        }
}

// The rings' pair does the windowing in the first pass and the overlap-add in the last: the same products
// as a pass of their own, so the same bits, wherever the rings start (a quarter of the length, where the
// passes reach the rings, or elsewhere, where they do not).
TEST (Fft, RingsPairEqualsWindowingAndOverlapAddAroundTheTransform)
{
    for (const int n : { 16, 64, 128, 1024, 2048, 4096 })
        for (const int at : { 0, n / 4, 3 * n / 4, 5 })
        {
            const Fft fft (n);
            const auto ring = randomSignal (n, 11u + (unsigned) (n + at));
            // Random values serve as the window, as the comparison holds for any factors and no
            // symmetry can hide a wrong index.
            const auto window = randomSignal (n, 3u).re;
            auto direct = Signal { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
            for (int k = 0; k < n; ++k)
            {
                // The ring wraps: for n = 16 and at = 12, k = 5 reads index 1.
                const auto from = (size_t) ((at + k) % n);
                direct.re[(size_t) k] = ring.re[from] * window[(size_t) k];
                direct.im[(size_t) k] = ring.im[from] * window[(size_t) k];
            }
            fft.forwardScrambled (direct.re.data(), direct.im.data());
            auto fused = Signal { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
            fft.forwardScrambledFromRings (ring.re.data(), ring.im.data(), at, window.data(), fused.re.data(),
                                           fused.im.data());
            ASSERT_EQ (direct.re, fused.re) << "n = " << n << ", at " << at;
            ASSERT_EQ (direct.im, fused.im) << "n = " << n << ", at " << at;

            // Starts with values already in the rings, so writing over them instead of adding
            // would show.
            auto out = randomSignal (n, 17u);
            auto expected = out;
            // The spectra go back untouched, and both ways leave out 1 / n, so the sums can be
            // compared as they are.
            fft.inverseScrambledUnscaled (direct.re.data(), direct.im.data());
            for (int k = 0; k < n; ++k)
            {
                // The same wrap as on reading, so each value returns to the place it came from.
                const auto to = (size_t) ((at + k) % n);
                expected.re[to] += direct.re[(size_t) k] * window[(size_t) k];
                expected.im[to] += direct.im[(size_t) k] * window[(size_t) k];
            }
            fft.inverseScrambledAddToRings (fused.re.data(), fused.im.data(), window.data(), out.re.data(),
                                            out.im.data(), at);
            ASSERT_EQ (expected.re, out.re) << "n = " << n << ", at " << at;
            ASSERT_EQ (expected.im, out.im) << "n = " << n << ", at " << at;
        }
}

TEST (Fft, TablesHoldTheCosineAndSineOfEachStep)
{
    const Fft fft (16);
    // Length 16 needs 8 entries, the angles from 0 up to but not including half a turn.
    ASSERT_EQ (8u, fft.cosTable().size());
    ASSERT_EQ (8u, fft.sinTable().size());
    for (int i = 0; i < 8; ++i)
    {
        // Equal within four units in the last place. At i = 4 the expected cosine is therefore the
        // library's tiny value near 6e-17, not 0.
        EXPECT_DOUBLE_EQ (std::cos (2 * M_PI * i / 16), fft.cosTable()[(size_t) i]);
        EXPECT_DOUBLE_EQ (std::sin (2 * M_PI * i / 16), fft.sinTable()[(size_t) i]);
    }
}

TEST (Fft, KnownSpectra)
{
    const int n = 64;
    const Fft fft (n);
    // Gives a real input and the real part expected in each bin; the imaginary part must be 0
    // throughout.
    struct Case
    {
        const char* name;
        std::function<double (int)> x;
        std::function<double (int)> bin;
    };
    // With n = 64 the constant puts 64 into bin 0, as the forward transform is unscaled, and the
    // cosine splits into 32 each at bins 3 and 61.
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
    // With a single value there is nothing to combine and 1 / n is 1, so both directions must
    // return it exactly.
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
