/*
 * Times the denoising engine by itself on 512-sample stereo blocks, once per quality setting, and
 * reports microseconds per block with a real-time factor.
 */
#include "Engine.h"
#include "Settings.h"
#include "BenchSignal.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{

using namespace bench;

// The denoiser alone (the effect frame around its run), Adaptive mode, one quality.
void engineProcess (benchmark::State& state)
{
    denoise::Engine engine;
    auto block = fxp::defaults();
    block[fxp::MODE] = 1.0f;
    block[fxp::QUALITY] = (float) state.range (0);
    engine.prepare (RATE, BLOCK, 2);
    engine.latencyHint (block.data());

    Feeder feed;
    orvel::HostInfo host;
    for (int i = 0; i < WARM_BLOCKS; ++i)
        engine.process (feed.next(), block.data(), host);
    for (auto _ : state)
    {
        engine.process (feed.next(), block.data(), host);
        benchmark::ClobberMemory();
    }
    realTimeFactor (state);
    // The range argument is both the quality setting and the index into these names, so the
    // DenseRange below has to stay within 0 to 2.
    state.SetLabel (std::array<const char*, 3> { "Fast", "Balanced", "Fine" }[(size_t) state.range (0)]);
}

} // namespace

BENCHMARK (engineProcess)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
