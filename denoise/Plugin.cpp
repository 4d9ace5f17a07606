#include "Settings.h"

#include <Lite.h>
#include <OrvelShell.h>
#include <OrvelWeb.h>

namespace
{

/** Passes the sound through untouched. Stands in for the denoiser until the Lite engine is built. */
class PassThroughEngine : public orvel::Engine
{
public:
    void prepare (double, int, int) override {}
    void process (juce::AudioBuffer<float>&, const float*, const orvel::HostInfo&) override {}
    int latencySamples() const override { return 0; }
    int latencyHint (const float*) override { return 0; }
    void report (juce::DynamicObject&) override {}
    void setSidechain (const float*, const float*) override {}
    void message (const juce::var&) override {}
};

orvel::ParamSpec renamed (orvel::ParamSpec spec, const char* name)
{
    spec.name = name;
    return spec;
}

} // namespace

namespace orvel
{

Lite describeLite()
{
    Lite lite;
    lite.base = fxp::defaults();
    if (lite.base.size() > fxp::MODE)
        lite.base[fxp::MODE] = 1.0f;      // Adaptive
    if (lite.base.size() > fxp::QUALITY)
        lite.base[fxp::QUALITY] = 1.0f;   // Balanced
    lite.link (0, fxp::REDUCTION);
    lite.link (1, fxp::THRESHOLD);
    lite.link (2, fxp::BYPASS);
    return lite;
}

Config describePlugin()
{
    Config config;
    config.editorWidth = 900;
    config.editorHeight = 560;

    const auto full = fxp::list();
    config.params = { renamed (full[fxp::REDUCTION], "Reduction"),
                      renamed (full[fxp::THRESHOLD], "Sensitivity"),
                      renamed (full[fxp::BYPASS], "Bypass") };
    config.bypassId = "bypass";
    config.engineBypass = true;
    config.resourceNames = OrvelWeb::namedResourceList;
    config.resourceCount = 15;
    config.getResource = OrvelWeb::getNamedResource;
    config.getResourceFilename = OrvelWeb::getNamedResourceOriginalFilename;
    config.makeEngine = [] { return std::make_unique<LiteEngine> (describeLite(), std::make_unique<PassThroughEngine>()); };
    return config;
}

} // namespace orvel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvel::ShellProcessor();
}
