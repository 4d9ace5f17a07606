/*
 * Checks what the shell tells a host and how it drives its engine, using the recording engine in
 * place of a real one. The bus and report tests only question a freshly built shell, with small
 * edits to the configuration for each variant. The lifecycle tests prepare the shell or change
 * parameters, then compare the engine's records and the shell's answers. Where the timer is
 * involved, the test has to run the message loop itself, since timer callbacks arrive through it.
 */
#include "MessageLoop.h"
#include "ShellFixture.h"

using namespace orvel;
using namespace orvel::test;

namespace
{

using Set = juce::AudioChannelSet;

// An empty array means no bus at all, which differs from a bus that is present but disabled; the
// table below tries both.
juce::AudioProcessor::BusesLayout layoutOf (juce::Array<Set> ins, juce::Array<Set> outs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = ins;
    layout.outputBuses = outs;
    return layout;
}

} // namespace

TEST (ShellBuses, AcceptsMonoAndStereoEffectsOnly)
{
    ShellProcessor shell ([] { return recordingConfig(); });

    struct Case { juce::Array<Set> ins, outs; bool accepted; const char* why; };
    const Case cases[] = {
        { { Set::mono() }, { Set::mono() }, true, "mono to mono" },
        { { Set::stereo() }, { Set::stereo() }, true, "stereo to stereo" },
        { { Set::mono() }, { Set::stereo() }, true, "mono to stereo" },
        { { Set::stereo() }, { Set::mono() }, false, "stereo to mono" },
        { { Set::create5point1() }, { Set::create5point1() }, false, "5.1" },
        { {}, { Set::stereo() }, false, "no input" },
        { { Set::disabled() }, { Set::stereo() }, false, "a disabled input" },
        { { Set::stereo() }, {}, false, "no output" },
        { { Set::stereo(), Set::stereo() }, { Set::stereo() }, true, "a stereo second input" },
        { { Set::stereo(), Set::quadraphonic() }, { Set::stereo() }, false, "a four-channel second input" },
    };
    // The cases only ask whether a layout would be accepted and never apply it, so one shell can
    // serve them all.
    for (const auto& c : cases)
        EXPECT_EQ (shell.isBusesLayoutSupported (layoutOf (c.ins, c.outs)), c.accepted) << c.why;
}

TEST (ShellBuses, InstrumentsAndMidiEffectsHaveTheirOwnRules)
{
    // The configuration is edited inside the lambda because the shell obtains its description by
    // calling it.
    ShellProcessor instrument ([] { auto c = recordingConfig(); c.instrument = true; return c; });
    EXPECT_EQ (instrument.getBusCount (true), 0);
    EXPECT_TRUE (instrument.acceptsMidi());
    EXPECT_TRUE (instrument.isBusesLayoutSupported (layoutOf ({}, { Set::stereo() })));
    EXPECT_FALSE (instrument.isBusesLayoutSupported (layoutOf ({ Set::mono() }, { Set::stereo() })));

    ShellProcessor midiEffect ([] { auto c = recordingConfig(); c.midiEffect = true; return c; });
    EXPECT_EQ (midiEffect.getBusCount (false), 0);
    EXPECT_TRUE (midiEffect.isMidiEffect());
    EXPECT_TRUE (midiEffect.producesMidi());
    EXPECT_TRUE (midiEffect.isBusesLayoutSupported (layoutOf ({}, {})));
    EXPECT_FALSE (midiEffect.isBusesLayoutSupported (layoutOf ({}, { Set::mono() })));
}

TEST (ShellReports, EffectWithOneProgramAndItsBypassToggle)
{
    ShellProcessor shell ([] { return recordingConfig(); });
    EXPECT_FALSE (shell.acceptsMidi());
    EXPECT_FALSE (shell.producesMidi());
    EXPECT_EQ (shell.getNumPrograms(), 1);
    EXPECT_EQ (shell.getProgramName (0), "");
    // ASSERT stops the test here on null, as the next line dereferences the result.
    ASSERT_NE (shell.getBypassParameter(), nullptr);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (shell.getBypassParameter())->getParameterID(), "bypass");
    EXPECT_EQ (shell.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (shell.getName(), "Virela Denoise Lite");

    // The id names a parameter that exists but is not a toggle, so the shell must offer the host
    // no bypass at all.
    ShellProcessor noToggle ([] { auto c = recordingConfig(); c.bypassId = "threshold"; return c; });
    EXPECT_EQ (noToggle.getBypassParameter(), nullptr);
}

TEST (ShellLifecycle, PreparesTheEngineAndReportsItsLatency)
{
    ShellProcessor shell ([] { return recordingConfig (true, 100); });
    shell.prepareToPlay (48000.0, 256);

    auto& engine = recorder (shell);
    EXPECT_EQ (engine.prepareCalls, 1);
    EXPECT_EQ (engine.preparedRate, 48000.0);
    EXPECT_EQ (engine.preparedBlock, 256);
    // No layout was set, so the two channels come from the shell's default buses.
    EXPECT_EQ (engine.preparedChannels, 2);
    EXPECT_EQ (shell.getLatencySamples(), 100);
}

TEST (ShellLifecycle, TimerWaitsForPreparationThenFollowsLatencyChanges)
{
    ShellProcessor shell ([] { return recordingConfig(); });
    auto& engine = recorder (shell);

    // The loop runs long enough for the timer to fire, so a count of zero means the shell held
    // back.
    runMessagesFor (150);
    EXPECT_EQ (engine.idleCalls, 0) << "no idle before the first prepare";

    shell.prepareToPlay (48000.0, 512);
    // Changed after prepareToPlay has read the old latency of 0, so 777 can reach the host only
    // through a later timer tick.
    engine.latency = 777;
    runMessagesFor (150);
    // The exact number of ticks depends on scheduling, so only their presence is checked.
    EXPECT_GT (engine.idleCalls, 0);
    EXPECT_EQ (shell.getLatencySamples(), 777);
}

TEST (ShellLifecycle, ParameterBlockHoldsPlainValues)
{
    ShellProcessor shell ([] { return recordingConfig(); });
    setPlain (shell, "threshold", -6.0f);
    setPlain (shell, "bypass", 1.0f);
    // Reduction was never set and shows its default of 12. The other two appear in plain units,
    // not in the 0 to 1 form in which they were sent.
    EXPECT_EQ (shell.readParams(), (std::vector<float> { 12.0f, -6.0f, 1.0f }));
}
