/*
 * Pins the settings table by order, ids, defaults, ranges and choice names, since a setting is
 * picked from the list by its index.
 */
#include <Settings.h>

#include <gtest/gtest.h>

TEST (DenoiserSettings, ListsTenSettingsInBlockOrder)
{
    const auto list = fxp::list();
    const char* ids[] = { "reduction", "threshold", "smoothing", "release", "tilt",
                          "mix", "out", "mode", "quality", "bypass" };
    // Stops the test on a wrong count, because the loop below indexes the ten ids by the list's
    // own size.
    ASSERT_EQ (list.size(), (size_t) fxp::COUNT);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ (list[i].id, ids[i]) << i;

    // Same order as the ids above: reduction 12, mix 100, mode 0 (Learned), quality 1 (Balanced).
    EXPECT_EQ (fxp::defaults(), (std::vector<float> { 12, 4, 50, 120, 0, 100, 0, 0, 1, 0 }));
}

TEST (DenoiserSettings, ChoicesAndToggleHaveTheirRanges)
{
    const auto list = fxp::list();
    EXPECT_EQ (list[fxp::MODE].max, 1.0f);
    EXPECT_EQ (list[fxp::MODE].choices, juce::StringArray ({ "Learned", "Adaptive" }));
    EXPECT_EQ (list[fxp::QUALITY].max, 2.0f);
    EXPECT_EQ (list[fxp::QUALITY].choices, juce::StringArray ({ "Fast", "Balanced", "Fine" }));
    EXPECT_EQ (list[fxp::BYPASS].kind, orvel::ParamSpec::toggle);
    EXPECT_EQ (list[fxp::BYPASS].min, 0.0f);
    EXPECT_EQ (list[fxp::BYPASS].max, 1.0f);
    EXPECT_EQ (list[fxp::BYPASS].def, 0.0f);
    EXPECT_EQ (list[fxp::RELEASE].mapping(), orvel::ParamSpec::time);
    EXPECT_EQ (list[fxp::SMOOTHING].mapping(), orvel::ParamSpec::linear);
}
