#include "Product.h"

#include "Engine.h"
#include "Settings.h"

namespace
{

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

} // namespace orvel

namespace denoise
{

orvel::Config describeProduct()
{
    orvel::Config config;
    config.editorWidth = 900;
    config.editorHeight = 560;

    const auto full = fxp::list();
    config.params = { renamed (full[fxp::REDUCTION], "Reduction"),
                      renamed (full[fxp::THRESHOLD], "Sensitivity"),
                      renamed (full[fxp::BYPASS], "Bypass") };
    config.bypassId = "bypass";
    config.engineBypass = true;
    config.makeEngine = [] { return std::make_unique<orvel::LiteEngine> (orvel::describeLite(), std::make_unique<Engine>()); };
    return config;
}

orvel::Config describeFullProduct()
{
    orvel::Config config;
    config.editorWidth = 900;
    config.editorHeight = 560;

    // The list's names are the engine's own short capitals; a host shows these in its parameter lists.
    // The threshold is called Sensitivity, as in the Lite, so that one id reads the same in both products.
    const char* names[fxp::COUNT] { "Reduction", "Sensitivity", "Smoothing", "Release", "Tilt",
                                    "Mix", "Output", "Noise", "Quality", "Bypass" };
    auto params = fxp::list();
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = renamed (params[i], names[i]);
    config.params = std::move (params);
    config.bypassId = "bypass";
    config.engineBypass = true;
    config.makeEngine = [] { return std::make_unique<Engine>(); };
    return config;
}

} // namespace denoise
