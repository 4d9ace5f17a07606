/*
 * Checks what a host sees of the built plug-in, through the processor's own parameter objects
 * rather than the description. A second test ties the plug-in's description to the product's,
 * parameter by parameter, and requires that a page table was added.
 */
#include <OrvelShell.h>
#include <Product.h>

#include <gtest/gtest.h>

TEST (LiteLayout, HostSeesThreeParametersWithTheirRangesAndLabels)
{
    orvel::ShellProcessor shell;
    const auto& params = shell.getParameters();
    ASSERT_EQ (params.size(), 3);

    auto* reduction = dynamic_cast<juce::AudioParameterFloat*> (params[0]);
    auto* threshold = dynamic_cast<juce::AudioParameterFloat*> (params[1]);
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (params[2]);
    // The casts give null for another parameter type, so this stops the test before the pointers
    // are used.
    ASSERT_TRUE (reduction != nullptr && threshold != nullptr && bypass != nullptr);

    EXPECT_EQ (reduction->getParameterID(), "reduction");
    EXPECT_EQ (reduction->range.start, 0.0f);
    EXPECT_EQ (reduction->range.end, 40.0f);
    EXPECT_EQ (reduction->get(), 12.0f);
    EXPECT_EQ (reduction->getLabel(), "dB");
    // Halfway is 20 only while the 0 to 40 range is linear; a skewed range would move it.
    EXPECT_NEAR (reduction->convertFrom0to1 (0.5f), 20.0f, 1e-5f);
    EXPECT_EQ (reduction->getCurrentValueAsText(), "12.0");

    EXPECT_EQ (threshold->getName (100), "Sensitivity");
    EXPECT_EQ (threshold->get(), 4.0f);
    EXPECT_EQ (threshold->range.start, -12.0f);
    EXPECT_EQ (threshold->getLabel(), "dB");

    EXPECT_FALSE (bypass->get());
    // Compares pointers: the host's bypass must be this very parameter, not a second one like it.
    EXPECT_EQ (shell.getBypassParameter(), bypass);
}

TEST (LiteLayout, ThePluginIsTheProductWithItsPage)
{
    const auto plugin = orvel::describePlugin();
    const auto product = denoise::describeProduct();
    ASSERT_EQ (plugin.params.size(), product.params.size());
    for (size_t i = 0; i < plugin.params.size(); ++i)
        EXPECT_EQ (plugin.params[i].id, product.params[i].id);
    EXPECT_EQ (plugin.engineBypass, product.engineBypass);
    EXPECT_NE (plugin.resourceNames, nullptr);
    EXPECT_GT (plugin.resourceCount, 0);
}
