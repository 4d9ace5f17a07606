#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The product's processor needs JUCE's message manager (parameters, timers); no display is opened.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
