// The shell's own real-time safety, with a test engine: in steady state processBlock neither allocates
// nor waits for a lock, through parameter changes, the bypass crossfade and changing block sizes.
#include "AudioThreadWatch.h"
#include "ShellFixture.h"

#include <random>

using namespace orvel;
using namespace orvel::test;

TEST (RealtimeSafety, CountersSeeWhatTheyShouldOnTheWatchedThreadOnly)
{
    resetAudioThreadCounts();
    watchThisThread (true);
    auto* p = new int (3);
    juce::CriticalSection section;
    section.enter();
    section.exit();
    const juce::SpinLock spin;
    spin.enter();
    spin.exit();
    watchThisThread (false);
    delete p;
    EXPECT_EQ (1, audioThreadCounts().allocations);
    EXPECT_EQ (2, audioThreadCounts().blockingLocks) << "one mutex and one spin-lock wait";

    resetAudioThreadCounts();
    std::thread other ([] { delete new int (4); juce::CriticalSection s; const juce::ScopedLock l (s); });
    other.join();
    EXPECT_EQ (0, audioThreadCounts().allocations);
    EXPECT_EQ (0, audioThreadCounts().blockingLocks);
}

TEST (RealtimeSafety, ShellProcessBlockNeitherAllocatesNorWaits)
{
    for (const int channels : { 2, 1 })
    {
        ShellProcessor shell ([] { return recordingConfig (false, 100); });
        auto layout = shell.getBusesLayout();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.getMainInputChannelSet() = set;
        layout.getMainOutputChannelSet() = set;
        ASSERT_TRUE (shell.setBusesLayout (layout));

        constexpr int block = 512;
        shell.prepareToPlay (48000.0, block);
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        std::mt19937 rng (3);
        std::normal_distribution<float> g (0.0f, 0.1f);
        auto fill = [&] { for (int ch = 0; ch < channels; ++ch) for (int i = 0; i < block; ++i) buffer.setSample (ch, i, g (rng)); };

        fill();
        shell.processBlock (buffer, midi);   // the test engine keeps copies: let them reach full size

        resetAudioThreadCounts();
        for (int i = 0; i < 300; ++i)
        {
            if (i == 100)
                setPlain (shell, "bypass", 1.0f);
            if (i == 150)
                setPlain (shell, "bypass", 0.0f);
            fill();
            juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), channels, i % 3 == 0 ? block : block - 37);
            const WatchedScope audioThread;
            shell.processBlock (io, midi);
        }
        EXPECT_EQ (0, audioThreadCounts().allocations) << channels << " channel(s)";
        EXPECT_EQ (0, audioThreadCounts().blockingLocks) << channels << " channel(s)";
    }
}
