/*
 * Checks the shell's block processing sample by sample, using a recording engine whose output can
 * be set and whose inputs can be read back. Most tests build a shell, set parameters, call
 * prepareToPlay and then send blocks through the process() helper. Because processing is in place,
 * the buffer passed in holds the output afterwards. The last test drives DryLine directly and
 * recomputes its meter readings from the mixed buffer.
 */
#include "ShellFixture.h"

#include <cmath>
#include <limits>

using namespace orvel;
using namespace orvel::test;

namespace
{

constexpr double rate = 48000.0;

// Every sample of a channel differs from its neighbours and channel 1 sits 1000 higher, so a
// shifted or swapped channel shows up. With the default start, sample 5 is 6 on channel 0 and 1006
// on channel 1.
juce::AudioBuffer<float> ramp (int channels, int samples, float start = 1.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, start + (float) i + 1000.0f * (float) ch);
    return buffer;
}

void process (ShellProcessor& shell, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    shell.processBlock (buffer, midi);
}

// Returns whatever position the test stored; an empty info stands for a host that gives none.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

} // namespace

TEST (BlockProcessing, EmptyBlockNeverReachesTheEngine)
{
    ShellProcessor shell ([] { return recordingConfig(); });
    shell.prepareToPlay (rate, 64);
    // Values no meter pass would leave here by chance, so finding them unchanged shows that
    // metering was skipped as well.
    shell.peak = 0.3f;
    shell.rms = 0.2f;

    juce::AudioBuffer<float> empty (2, 0);
    process (shell, empty);
    // The second way to the early return: samples are announced, but there is no channel to hold
    // them.
    juce::AudioBuffer<float> noChannels (0, 64);
    process (shell, noChannels);

    EXPECT_EQ (recorder (shell).processCalls, 0);
    EXPECT_EQ (shell.peak.load(), 0.3f);
    EXPECT_EQ (shell.rms.load(), 0.2f);
}

TEST (BlockProcessing, DryLineLagsByTheLatencyWhileOutputIsTheEngines)
{
    // Bypass done by the shell: the output glides to the dry line, which lags by the engine's 100 samples.
    ShellProcessor shell ([] { return recordingConfig (false, 100); });
    // Set before prepareToPlay, so the mix starts fully dry and the exact comparisons below hold
    // from the first sample, without a glide.
    setPlain (shell, "bypass", 1.0f);
    shell.prepareToPlay (rate, 64);

    std::vector<float> input, output;
    for (int block = 0; block < 8; ++block)
    {
        // Continues the ramp across blocks: block 1 starts at 65, where block 0 ended at 64.
        auto buffer = ramp (2, 64, 1.0f + 64.0f * (float) block);
        // Copied before processing, which overwrites the buffer.
        input.insert (input.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 64);
        process (shell, buffer);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 64);
    }
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ (output[i], 0.0f) << i;
    // The delay spans block borders: output 100 is sample 36 of block 1 and must equal input 0.
    // Unique ramp values make an error of one sample fail.
    for (size_t i = 100; i < output.size(); ++i)
        EXPECT_EQ (output[i], input[i - 100]) << i;

    // With the engine doing the bypass the shell stays on the engine's output.
    ShellProcessor lite ([] { return recordingConfig (true, 100); });
    setPlain (lite, "bypass", 1.0f);
    lite.prepareToPlay (rate, 64);
    recorder (lite).passThrough = false;
    recorder (lite).constantOut = 0.25f;
    // The glide takes 960 samples at 48 kHz, which is 15 blocks of 64. Block 19 lies well past it,
    // so the output must be the engine's constant alone.
    for (int block = 0; block < 20; ++block)   // past the 20 ms glide
    {
        auto buffer = ramp (2, 64);
        process (lite, buffer);
        if (block == 19)
            EXPECT_EQ (buffer.getSample (1, 63), 0.25f);
    }
}

TEST (BlockProcessing, BypassCrossfadeGlidesOverTwentyMilliseconds)
{
    // The dry line is prepared with Bypass on, but an engine that does its own bypass makes the
    // shell aim for 0. The first block therefore glides from dry to engine output.
    ShellProcessor shell ([] { return recordingConfig (true); });
    setPlain (shell, "bypass", 1.0f);
    shell.prepareToPlay (rate, 1024);
    recorder (shell).passThrough = false;   // engine output 0, dry input 1: the output is the mix itself

    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 1024);
    process (shell, buffer);

    // One step is 1/960, and sample i holds 1 - (i + 1) / 960. Sample 479 is thus 0.5, and sample
    // 958 still has one step left. From 960 on the mix must be exactly 0, with no rounding
    // residue.
    const float step = 1.0f / ((float) rate * 0.02f);
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f - step, 1e-6f);
    EXPECT_NEAR (buffer.getSample (1, 479), 0.5f, 1e-3f);
    EXPECT_GT (buffer.getSample (0, 958), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 960), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 1023), 0.0f);
}

TEST (BlockProcessing, MonoInputFeedsBothEngineChannels)
{
    ShellProcessor shell ([] { return recordingConfig(); });
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be accepted before prepareToPlay, which takes its channel count from it.
    ASSERT_TRUE (shell.setBusesLayout (layout));
    shell.prepareToPlay (rate, 32);

    auto buffer = ramp (2, 32);
    // Makes the channels disagree: sample 5 of channel 1 becomes -3018 while channel 0 holds 6.
    // Without the shell's mono copy the two engine inputs would differ.
    buffer.applyGain (1, 0, 32, -3.0f);   // the host's stale second channel
    process (shell, buffer);

    const auto& engine = recorder (shell);
    EXPECT_EQ (engine.lastChannels, 2);
    EXPECT_EQ (engine.lastLeft, engine.lastRight);
    EXPECT_EQ (buffer.getSample (1, 5), buffer.getSample (0, 5));
}

TEST (BlockProcessing, NonFiniteSamplesBecomeSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // The dry copy: shell bypass fully on, no latency, so the output is the dry copy.
    ShellProcessor shell ([] { return recordingConfig (false); });
    setPlain (shell, "bypass", 1.0f);
    shell.prepareToPlay (rate, 4);
    juce::AudioBuffer<float> in (2, 4);
    // Finite samples surround the bad ones, and a latency of 0 keeps the output index equal to the
    // input index.
    const float samples[] = { 0.5f, nan, -inf, 0.25f };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4; ++i)
            in.setSample (ch, i, samples[i]);
    // Keeps the engine from passing the bad input on, so this half tests the dry path by itself.
    recorder (shell).passThrough = false;
    process (shell, in);
    EXPECT_EQ (in.getSample (0, 1), 0.0f);
    EXPECT_EQ (in.getSample (1, 2), 0.0f);

    // The engine's output: replaced by 0 and metered as 0.
    ShellProcessor lite ([] { return recordingConfig (true); });
    lite.prepareToPlay (rate, 16);
    recorder (lite).passThrough = false;
    // Peak can only rise within the shell, so reading 0 after both rounds shows that neither value
    // ever reached it.
    for (const float bad : { nan, inf })
    {
        recorder (lite).constantOut = bad;
        auto buffer = ramp (2, 16);
        process (lite, buffer);
        EXPECT_EQ (buffer.getMagnitude (0, 16), 0.0f);
        EXPECT_EQ (lite.peak.load(), 0.0f);
        EXPECT_EQ (lite.rms.load(), 0.0f);
    }
}

TEST (BlockProcessing, PeakHoldsUntilTakenAndRmsFollowsTheLastBlock)
{
    ShellProcessor shell ([] { return recordingConfig(); });
    shell.prepareToPlay (rate, 8);
    recorder (shell).passThrough = false;

    // The louder block comes first: the second must leave the peak at 0.5 yet pull rms down to
    // 0.25.
    for (const float level : { 0.5f, 0.25f })
    {
        recorder (shell).constantOut = level;
        auto buffer = ramp (2, 8);
        process (shell, buffer);
    }
    // Takes the peak as the editor does, with an exchange that also resets it.
    EXPECT_EQ (shell.peak.exchange (0.0f), 0.5f);
    EXPECT_FLOAT_EQ (shell.rms.load(), 0.25f);
    EXPECT_EQ (shell.peak.load(), 0.0f);
}

TEST (BlockProcessing, HostRecordTakesOnlyUsableValues)
{
    using Info = juce::AudioPlayHead::PositionInfo;
    // Always reports a running transport, so playing must come through even in the cases where the
    // tempo is refused.
    auto position = [] (double tempo, int num, int den, bool withPosition)
    {
        Info info;
        info.setBpm (tempo);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { num, den });
        info.setIsPlaying (true);
        if (withPosition)
            info.setPpqPosition (7.5);
        return info;
    };

    struct Case { juce::Optional<Info> info; HostInfo expected; const char* why; };
    // Expected values run in the order bpm, hasBpm, playing, hasPosition, ppq, numerator,
    // denominator. The last two cases show that a refused signature falls back to 4/4 while tempo
    // and position are still taken.
    const Case cases[] = {
        { {}, HostInfo {}, "no position: defaults" },
        { position (0.0, 4, 4, false), HostInfo { 120.0, false, true, false, 0.0, 4, 4 }, "tempo 0 is ignored" },
        { position (1.0, 4, 4, false), HostInfo { 120.0, false, true, false, 0.0, 4, 4 }, "tempo 1 is ignored" },
        { position (98.5, 7, 8, true), HostInfo { 98.5, true, true, true, 7.5, 7, 8 }, "a 7/8 bar passes" },
        { position (98.5, 7, 6, true), HostInfo { 98.5, true, true, true, 7.5, 4, 4 }, "a 7/6 bar does not" },
        { position (98.5, 65, 4, true), HostInfo { 98.5, true, true, true, 7.5, 4, 4 }, "65 beats do not" },
    };

    for (const auto& c : cases)
    {
        // A new shell for each case keeps values accepted in one from hiding a failure in the
        // next.
        ShellProcessor shell ([] { return recordingConfig(); });
        FixedPlayHead head;
        head.info = c.info;
        shell.setPlayHead (&head);
        shell.prepareToPlay (rate, 8);
        auto buffer = ramp (2, 8);
        process (shell, buffer);

        const auto& got = recorder (shell).lastHost;
        EXPECT_EQ (got.bpm, c.expected.bpm) << c.why;
        EXPECT_EQ (got.hasBpm, c.expected.hasBpm) << c.why;
        EXPECT_EQ (got.playing, c.expected.playing) << c.why;
        EXPECT_EQ (got.hasPosition, c.expected.hasPosition) << c.why;
        EXPECT_EQ (got.ppq, c.expected.ppq) << c.why;
        EXPECT_EQ (got.timeSigNumerator, c.expected.timeSigNumerator) << c.why;
        EXPECT_EQ (got.timeSigDenominator, c.expected.timeSigDenominator) << c.why;
        // The atomics shared with the editor must agree with the record the engine received; bpm
        // is compared as float because its atomic is one.
        EXPECT_EQ (shell.hasPos.load(), c.expected.hasPosition) << c.why;
        EXPECT_EQ (shell.ppq.load(), c.expected.ppq) << c.why;
        EXPECT_EQ (shell.bpm.load(), (float) c.expected.bpm) << c.why;
    }
}

TEST (BlockProcessing, DryLineMetersEverySampleItMixes)
{
    // Odd lengths leave samples past the meter's lanes; the largest sits last, on the second channel.
    for (const int samples : { 1, 7, 37, 515 })
        for (const bool gliding : { false, true })
        {
            DryLine line;
            line.prepare (rate, samples, 3, false);
            // Starting below zero gives channel 0 negative samples, so a meter that forgot the
            // absolute value would be noticed.
            auto buffer = ramp (2, samples, -0.5f * (float) samples);
            buffer.setSample (1, samples - 1, 4000.0f);
            line.capture (buffer, 2, samples);
            // The line was prepared with bypass off, so a target of 1 makes it glide during this
            // block, while a target of 0 leaves the engine's signal as it is.
            const auto levels = line.mix (buffer, 2, samples, gliding ? 1.0f : 0.0f);

            // Computed from the buffer after mix(), so the expectation holds for the glided
            // samples too.
            double squares = 0.0;
            float largest = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < samples; ++i)
                {
                    squares += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
                    largest = std::max (largest, std::abs (buffer.getSample (ch, i)));
                }
            const auto rms = (float) std::sqrt (squares / (2.0 * samples));
            // The peak is one of the samples and must match exactly; rms is a rounded sum over
            // both channels, so it gets a relative tolerance.
            EXPECT_EQ (levels.peak, largest) << samples << (gliding ? " gliding" : "");
            EXPECT_NEAR (levels.rms, rms, 1e-5 * rms) << samples << (gliding ? " gliding" : "");
        }
}
