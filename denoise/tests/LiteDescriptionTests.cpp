/*
 * Checks the description and the recipe the Lite product is built from. The described settings and
 * parameters are compared with literal values, and the factory in the description is followed to
 * the engine it makes and the recipe that engine holds. The recipe's links are run on a scratch
 * array, so what they write is tested and not just that they exist.
 */
#include <Product.h>

#include <gtest/gtest.h>

TEST (LiteDescription, ShowsThreeParametersOverTheFullList)
{
    const auto config = denoise::describeProduct();
    EXPECT_EQ (config.editorWidth, 900);
    EXPECT_EQ (config.editorHeight, 560);
    EXPECT_TRUE (config.engineBypass);
    // The four flags must all be false; one that is true fails the line without telling which.
    EXPECT_FALSE (config.sidechain || config.wantsMidi || config.instrument || config.midiEffect);
    EXPECT_EQ (config.bypassId, "bypass");

    // The size is asserted first because the loop below indexes params without a bounds check.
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
    auto first = denoise::describeProduct();
    auto second = denoise::describeProduct();
    first.params[0].name = "changed";
    EXPECT_EQ (second.params[0].name, "Reduction");

    auto a = first.makeEngine();
    auto b = first.makeEngine();
    ASSERT_NE (a, nullptr);
    EXPECT_NE (a.get(), b.get());
}

TEST (LiteDescription, RecipeFixesAdaptiveBalancedAndLinksInOrder)
{
    const auto recipe = orvel::describeLite();
    EXPECT_EQ ((std::vector<float> { 12, 4, 50, 120, 0, 100, 0, 1, 1, 0 }), recipe.base);
    ASSERT_EQ (3u, recipe.links.size());
    // Ten slots, as many as recipe.base has, because apply gets a bare pointer and writes by
    // position.
    std::vector<float> probe (10, 0.0f);
    // Source 2 lands on position 9, not 2: its probe must read nine zeros and then 5.5.
    const int targets[] { 0, 1, 9 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (i, recipe.links[(size_t) i].source);
        // Cleared for each link, so a value left by the one before can't show up as a stray write.
        std::fill (probe.begin(), probe.end(), 0.0f);
        recipe.links[(size_t) i].apply (5.5f, probe.data());
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ (k == targets[i] ? 5.5f : 0.0f, probe[(size_t) k]) << "link " << i << " position " << k;
    }
}

TEST (LiteDescription, TheFactoryMakesALiteEngineOverTheFullRecipe)
{
    const auto config = denoise::describeProduct();
    ASSERT_TRUE (config.makeEngine);
    auto engine = config.makeEngine();
    auto* lite = dynamic_cast<orvel::LiteEngine*> (engine.get());
    ASSERT_NE (nullptr, lite);
    EXPECT_EQ (orvel::describeLite().base, lite->recipe().base);
    EXPECT_EQ (3u, lite->recipe().links.size());
}
