#include <fx/FFT.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// One forward and one inverse transform of n complex values, as the denoiser runs them per window.
void forwardAndInverse (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const orvel::fx::Fft fft (n);
    std::vector<double> re ((size_t) n), im ((size_t) n);
    std::mt19937 rng (1);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int i = 0; i < n; ++i)
    {
        re[(size_t) i] = u (rng);
        im[(size_t) i] = u (rng);
    }
    for (auto _ : state)
    {
        fft.run (re.data(), im.data(), false);
        fft.run (re.data(), im.data(), true);
        benchmark::DoNotOptimize (re.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
    state.SetLabel ("items = forward+inverse pairs");
}

} // namespace

BENCHMARK (forwardAndInverse)->RangeMultiplier (2)->Range (1024, 16384)->Unit (benchmark::kMicrosecond);
