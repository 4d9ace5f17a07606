#include <OrvelShell.h>

#include <gtest/gtest.h>

TEST (LiteDescription, ShowsThreeParametersOverTheFullList)
{
    const auto config = orvel::describePlugin();
    EXPECT_EQ (config.editorWidth, 900);
    EXPECT_EQ (config.editorHeight, 560);
    EXPECT_TRUE (config.engineBypass);
    EXPECT_FALSE (config.sidechain || config.wantsMidi || config.instrument || config.midiEffect);
    EXPECT_EQ (config.bypassId, "bypass");

    ASSERT_EQ (config.params.size(), 3u);
    struct Expected { const char* id; const char* name; int kind; float min, max, def; const char* unit; int scale; };
    const Expected expected[] = {
        { "reduction", "Reduction", 0, 0, 40, 12, "dB", 4 },
        { "threshold", "Sensitivity", 0, -12, 18, 4, "dB", 4 },
        { "bypass", "Bypass", 2, 0, 1, 0, "", 0 },
    };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& p = config.params[i];
        const auto& e = expected[i];
        EXPECT_EQ (p.id, e.id);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.kind, e.kind);
        EXPECT_EQ (p.min, e.min);
        EXPECT_EQ (p.max, e.max);
        EXPECT_EQ (p.def, e.def);
        EXPECT_EQ (p.unit, e.unit);
        EXPECT_EQ (p.scale, e.scale);
    }
}

TEST (LiteDescription, EveryCallMakesAnIndependentDescriptionAndEngine)
{
    auto first = orvel::describePlugin();
    auto second = orvel::describePlugin();
    first.params[0].name = "changed";
    EXPECT_EQ (second.params[0].name, "Reduction");

    auto a = first.makeEngine();
    auto b = first.makeEngine();
    ASSERT_NE (a, nullptr);
    EXPECT_NE (a.get(), b.get());
}

TEST (LiteLayout, HostSeesThreeParametersWithTheirRangesAndLabels)
{
    orvel::ShellProcessor shell;
    const auto& params = shell.getParameters();
    ASSERT_EQ (params.size(), 3);

    auto* reduction = dynamic_cast<juce::AudioParameterFloat*> (params[0]);
    auto* threshold = dynamic_cast<juce::AudioParameterFloat*> (params[1]);
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (params[2]);
    ASSERT_TRUE (reduction != nullptr && threshold != nullptr && bypass != nullptr);

    EXPECT_EQ (reduction->getParameterID(), "reduction");
    EXPECT_EQ (reduction->range.start, 0.0f);
    EXPECT_EQ (reduction->range.end, 40.0f);
    EXPECT_EQ (reduction->get(), 12.0f);
    EXPECT_EQ (reduction->getLabel(), "dB");
    EXPECT_NEAR (reduction->convertFrom0to1 (0.5f), 20.0f, 1e-5f);
    EXPECT_EQ (reduction->getCurrentValueAsText(), "12.0");

    EXPECT_EQ (threshold->getName (100), "Sensitivity");
    EXPECT_EQ (threshold->get(), 4.0f);
    EXPECT_EQ (threshold->range.start, -12.0f);
    EXPECT_EQ (threshold->getLabel(), "dB");

    EXPECT_FALSE (bypass->get());
    EXPECT_EQ (shell.getBypassParameter(), bypass);
}
