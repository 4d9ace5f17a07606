#include <fx/FFT.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// One forward and one inverse transform of n complex values in natural order (run), or in the
// order the passes leave the bins in, where StereoSpectrum keeps a window's spectrum between them (scrambled).
template <bool scrambled>
void forwardAndInverse (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const orvel::fx::Fft fft (n);
    orvel::fx::AlignedVector<double> re ((size_t) n), im ((size_t) n);
    std::mt19937 rng (1);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int i = 0; i < n; ++i)
    {
        re[(size_t) i] = u (rng);
        im[(size_t) i] = u (rng);
    }
    for (auto _ : state)
    {
        if constexpr (scrambled)
        {
            fft.forwardScrambled (re.data(), im.data());
            fft.inverseScrambledUnscaled (re.data(), im.data());
            for (int i = 0; i < n; ++i)   // keeps the values within range from one pair to the next
            {
                re[(size_t) i] *= 1.0 / n;
                im[(size_t) i] *= 1.0 / n;
            }
        }
        else
        {
            fft.run (re.data(), im.data(), false);
            fft.run (re.data(), im.data(), true);
        }
        benchmark::DoNotOptimize (re.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
    state.SetLabel ("items = forward+inverse pairs");
}

} // namespace

BENCHMARK (forwardAndInverse<false>)->Name ("fft")->RangeMultiplier (2)->Range (1024, 16384)->Unit (benchmark::kMicrosecond);
BENCHMARK (forwardAndInverse<true>)->Name ("fft_scrambled")->RangeMultiplier (2)->Range (1024, 16384)->Unit (benchmark::kMicrosecond);
