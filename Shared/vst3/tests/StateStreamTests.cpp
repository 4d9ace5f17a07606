// The "orvelState" payload built from a real processor.
#include "EditorFixture.h"

using namespace orvel;
using namespace orvel::test;

namespace
{

// Properties are listed in the order they were set, so comparing two of these lists checks key
// order as well as names. The var must hold an object.
juce::StringArray keysOf (const juce::var& o)
{
    juce::StringArray keys;
    for (const auto& p : o.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    return keys;
}

const juce::StringArray everyTick { "p", "x", "peak", "rms", "clip", "bpm", "playing", "ppq", "hasPos" };

} // namespace

TEST_F (EditorTest, StateKeysInOrderAndTheFaceTextOnlyWhenAsked)
{
    auto withUi = everyTick;
    // StringArray equality compares position by position, so the three extras must follow the
    // everyTick keys.
    withUi.addArray ({ "ui", "sr", "standalone" });

    EXPECT_EQ (keysOf (buildState (*shell, false)), everyTick);
    EXPECT_EQ (keysOf (buildState (*shell, true)), withUi);
    EXPECT_TRUE (juce::JSON::toString (buildState (*shell, false), true).startsWith ("{\"p\":"));
}

TEST_F (EditorTest, StateValuesAndTypes)
{
    setPlain (*shell, "reduction", 20.0f);
    setPlain (*shell, "bypass", 1.0f);
    shell->rms = 0.25f;
    shell->bpm = 93.5f;
    shell->playing = true;
    shell->ppq = 17.25;
    shell->hasPos = true;
    {
        const juce::ScopedLock lock (shell->uiLock);
        shell->ui = "face text";
    }
    shell->setRateAndBufferSizeDetails (44100.0, 256);   // what a host does before preparing
    // Preparing comes after the stores above, so the checks below also need it to leave those
    // values alone.
    shell->prepareToPlay (44100.0, 256);

    const auto s = buildState (*shell, true);
    const auto p = s["p"];
    EXPECT_EQ (keysOf (p), juce::StringArray ({ "reduction", "threshold", "bypass" }));
    EXPECT_TRUE (p["reduction"].isDouble());
    EXPECT_DOUBLE_EQ ((double) p["reduction"], 20.0);
    // Not set in this test, so this is the value the processor starts with.
    EXPECT_DOUBLE_EQ ((double) p["threshold"], 4.0);
    EXPECT_TRUE (p["bypass"].isBool()) << "a toggle is a boolean, never 0 or 1";
    EXPECT_TRUE ((bool) p["bypass"]);

    EXPECT_DOUBLE_EQ ((double) s["x"]["reduction"], 6.5) << "the engine's report";
    EXPECT_TRUE (s["rms"].isDouble());
    // 0.25, 93.5 and 17.25 are exact in binary, so plain equality holds even after a trip through
    // float.
    EXPECT_EQ ((double) s["rms"], 0.25);
    EXPECT_EQ ((double) s["clip"], 1.0);
    EXPECT_EQ ((double) s["bpm"], 93.5);
    EXPECT_TRUE (s["playing"].isBool());
    EXPECT_TRUE ((bool) s["playing"]);
    EXPECT_EQ ((double) s["ppq"], 17.25);
    EXPECT_TRUE (s["hasPos"].isBool());
    EXPECT_EQ (s["ui"].toString(), "face text");
    EXPECT_EQ ((double) s["sr"], 44100.0);
    EXPECT_TRUE (s["standalone"].isBool());
    EXPECT_FALSE ((bool) s["standalone"]);
}

TEST_F (EditorTest, PeakIsReportedOnceAndFloatsKeepTheirExactValue)
{
    shell->peak = 0.8f;
    shell->rms = 0.3f;
    const auto first = buildState (*shell, false);
    const auto second = buildState (*shell, false);
    EXPECT_EQ ((double) first["peak"], (double) 0.8f);
    EXPECT_EQ ((double) second["peak"], 0.0);
    EXPECT_EQ ((double) second["rms"], (double) 0.3f) << "rms is read without reset";
    EXPECT_EQ (shell->peak.load(), 0.0f);
}

TEST (StateStream, ChoicesAreWholeNumbersRoundedHalfToEven)
{
    ShellProcessor shell ([]
    {
        auto config = EditorTest::probeConfig();
        ParamSpec mode;
        mode.id = "mode";
        mode.kind = ParamSpec::choice;
        mode.max = 3.0f;
        mode.choices = { "a", "b", "c", "d" };
        config.params.push_back (mode);
        return config;
    });

    struct Case { float raw; int expected; };
    // Rounding half up would turn 2.5 into 3 and 0.5 into 1; ties to even give 2 and 0.
    for (const auto c : { Case { 2.0f, 2 }, Case { 1.5f, 2 }, Case { 2.5f, 2 }, Case { 0.5f, 0 }, Case { 2.6f, 3 } })
    {
        // The probe's three parameters come first, so the appended mode has index 3. Storing the
        // raw value directly lets a fraction reach buildState.
        shell.raw[3]->store (c.raw);
        const auto v = buildState (shell, false)["p"]["mode"];
        EXPECT_TRUE (v.isInt()) << c.raw;
        EXPECT_EQ ((int) v, c.expected) << c.raw;
    }
}

TEST (StateStream, StandaloneFlagFollowsTheWrapperType)
{
    // The AudioProcessor constructor picks this type up, so it is set before construction and put
    // back afterwards to keep later processors from becoming standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    ShellProcessor standalone (EditorTest::probeConfig);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    const auto s = buildState (standalone, true);
    EXPECT_TRUE (s["standalone"].isBool());
    EXPECT_TRUE ((bool) s["standalone"]);
    EXPECT_EQ ((double) s["sr"], 0.0) << "no sample rate before the first prepare";
    EXPECT_EQ (s["ui"].toString(), juce::String()) << "an empty face text is sent as an empty string";
    // A void var also converts to an empty string, so the type is checked separately.
    EXPECT_TRUE (s["ui"].isString());
}
