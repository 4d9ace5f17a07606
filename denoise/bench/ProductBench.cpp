#include "BenchSignal.h"

#include <OrvelShell.h>

namespace
{

using namespace bench;

// The whole product path a host runs: the shell's processBlock with the Lite engine over the denoiser.
void productProcessBlock (benchmark::State& state)
{
    orvel::ShellProcessor proc;
    proc.prepareToPlay (RATE, BLOCK);
    Feeder feed;
    juce::MidiBuffer midi;
    for (int i = 0; i < WARM_BLOCKS; ++i)
        proc.processBlock (feed.next(), midi);
    for (auto _ : state)
    {
        proc.processBlock (feed.next(), midi);
        benchmark::ClobberMemory();
    }
    realTimeFactor (state);
    state.SetLabel ("Lite, Balanced");
}

} // namespace

BENCHMARK (productProcessBlock)->Unit (benchmark::kMicrosecond);
