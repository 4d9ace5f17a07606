#include <fx/StereoSpectrum.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

using orvel::fx::Fft;
using orvel::fx::StereoSpectrum;

std::vector<double> randomValues (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<double> v ((size_t) n);
    for (auto& x : v)
        x = u (rng);
    return v;
}

/** One channel's window, oldest first from `at`, in natural order, transformed on its own. */
struct ChannelSpectrum
{
    std::vector<double> re, im;

    ChannelSpectrum (const Fft& fft, const std::vector<double>& ring, int at, const std::vector<double>& window)
        : re (ring.size()), im (ring.size(), 0.0)
    {
        const int n = (int) ring.size();
        for (int k = 0; k < n; ++k)
            re[(size_t) k] = ring[(size_t) ((at + k) % n)] * window[(size_t) k];
        fft.run (re.data(), im.data(), false);
    }

    double power (int k) const { return re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k]; }
};

// Window lengths on both sides of 16, where the transform's order changes, with ring positions on and off a
// quarter of the length (where the transform reaches the rings in its passes or in a pass of its own).
struct Case
{
    int n, at;
};
const Case cases[] = { { 2, 1 }, { 8, 3 }, { 16, 4 }, { 64, 5 }, { 1024, 256 }, { 4096, 1000 } };

// Within rounding of two transforms of n values within -1 ... 1.
double tolerance (int n)
{
    return 1e-14 * n * (1 + std::log2 ((double) n));
}

TEST (StereoSpectrum, BinPowersAreBothChannelsPowerOverTheLength)
{
    for (const auto c : cases)
    {
        const Fft fft (c.n);
        const auto left = randomValues (c.n, 1u), right = randomValues (c.n, 2u), window = randomValues (c.n, 3u);
        StereoSpectrum spectrum (c.n);
        ASSERT_EQ (c.n / 2 + 1, spectrum.bins());
        spectrum.analyse (left.data(), right.data(), c.at, window.data());
        std::vector<double> power ((size_t) spectrum.bins());
        spectrum.binPowers (power.data());

        const ChannelSpectrum l (fft, left, c.at, window), r (fft, right, c.at, window);
        for (int k = 0; k <= c.n / 2; ++k)
            EXPECT_NEAR ((l.power (k) + r.power (k)) / c.n, power[(size_t) k], tolerance (c.n) / c.n)
                << "n = " << c.n << ", bin " << k;
    }
}

// A gain per bin reaches both channels of that bin (at +f and -f) and nothing else: each channel comes back
// as if it had been filtered on its own, n times over (the inverse is unscaled), windowed and added in.
TEST (StereoSpectrum, GainsFilterEachChannelOnItsOwnAndAddTheWindowIn)
{
    for (const auto c : cases)
    {
        const Fft fft (c.n);
        const auto left = randomValues (c.n, 4u), right = randomValues (c.n, 5u), window = randomValues (c.n, 6u);
        auto gains = randomValues (c.n / 2 + 1, 7u);
        for (auto& g : gains)
            g = std::abs (g);
        StereoSpectrum spectrum (c.n);
        spectrum.analyse (left.data(), right.data(), c.at, window.data());
        spectrum.applyGains (gains.data());
        auto outL = randomValues (c.n, 8u), outR = randomValues (c.n, 9u);
        const auto wasL = outL, wasR = outR;
        spectrum.addTo (outL.data(), outR.data(), c.at, window.data());

        const std::vector<const std::vector<double>*> ins { &left, &right }, was { &wasL, &wasR }, outs { &outL, &outR };
        for (size_t ch = 0; ch < 2; ++ch)
        {
            ChannelSpectrum expected (fft, *ins[ch], c.at, window);
            for (int k = 0; k < c.n; ++k)
            {
                const double g = gains[(size_t) (k <= c.n / 2 ? k : c.n - k)];
                expected.re[(size_t) k] *= g;
                expected.im[(size_t) k] *= g;
            }
            fft.run (expected.re.data(), expected.im.data(), true);
            for (int k = 0; k < c.n; ++k)
            {
                const auto to = (size_t) ((c.at + k) % c.n);
                EXPECT_NEAR ((*was[ch])[to] + c.n * expected.re[(size_t) k] * window[(size_t) k], (*outs[ch])[to],
                             tolerance (c.n))
                    << "n = " << c.n << ", channel " << ch << ", sample " << k;
            }
        }
    }
}

} // namespace
