/*
 * Checks the product description a host sees: editor size, flags, parameters and the engine
 * factory. The parameters are compared with the settings list by position, since a setting such as
 * the bypass is looked up by its place.
 */
#include <Engine.h>
#include <Product.h>
#include <Settings.h>

#include <gtest/gtest.h>

TEST (FullDescription, ShowsTheTenSettingsInBlockOrderWithNamesForAHost)
{
    const auto config = denoise::describeFullProduct();
    EXPECT_EQ (config.editorWidth, 900);
    EXPECT_EQ (config.editorHeight, 560);
    EXPECT_TRUE (config.engineBypass);
    EXPECT_FALSE (config.sidechain || config.wantsMidi || config.instrument || config.midiEffect);
    EXPECT_EQ (config.bypassId, "bypass");

    // Everything but the display name is the settings list's, position for position.
    const auto full = fxp::list();
    const char* names[] { "Reduction", "Sensitivity", "Smoothing", "Release", "Tilt",
                          "Mix", "Output", "Noise", "Quality", "Bypass" };
    // Both sizes are asserted first because the loop indexes all three lists by the same i.
    ASSERT_EQ (config.params.size(), full.size());
    ASSERT_EQ (config.params.size(), std::size (names));
    for (size_t i = 0; i < full.size(); ++i)
    {
        const auto& p = config.params[i];
        const auto& s = full[i];
        SCOPED_TRACE (s.id.toStdString());
        EXPECT_EQ (p.name, names[i]);
        EXPECT_EQ (p.id, s.id);
        EXPECT_EQ (p.kind, s.kind);
        EXPECT_EQ (p.min, s.min);
        EXPECT_EQ (p.max, s.max);
        EXPECT_EQ (p.def, s.def);
        EXPECT_EQ (p.choices, s.choices);
        EXPECT_EQ (p.unit, s.unit);
        EXPECT_EQ (p.scale, s.scale);
    }
    EXPECT_EQ (config.params[fxp::BYPASS].id, config.bypassId);
}

TEST (FullDescription, TheFactoryMakesTheNoiseReducerItselfAFreshOneEachTime)
{
    auto first = denoise::describeFullProduct();
    const auto second = denoise::describeFullProduct();
    // Changes one description after both exist, so shared storage would show up in the second.
    first.params[0].name = "changed";
    EXPECT_EQ (second.params[0].name, "Reduction");

    ASSERT_TRUE (first.makeEngine);
    auto a = first.makeEngine();
    auto b = first.makeEngine();
    // The cast gives null for any other engine type. Both engines are alive here, so equal
    // addresses could only mean one shared object.
    EXPECT_NE (nullptr, dynamic_cast<denoise::Engine*> (a.get()));
    EXPECT_NE (a.get(), b.get());
}
