/*
 * Builds the table that describes the noise reducer's settings. Three small makers fill a
 * ParamSpec for a number, a choice or a toggle, list() calls them in block order, and defaults()
 * takes the default values from that same list, so the two cannot disagree.
 */
#include "Settings.h"

namespace fxp
{

static orvel::ParamSpec number (const char* id, const char* name, float min, float max, float def,
                                const char* unit, orvel::ParamSpec::Scale scale)
{
    orvel::ParamSpec spec;
    spec.id = id;
    spec.name = name;
    spec.kind = orvel::ParamSpec::number;
    spec.min = min;
    spec.max = max;
    spec.def = def;
    spec.unit = unit;
    spec.scale = scale;
    return spec;
}

static orvel::ParamSpec choice (const char* id, const char* name, juce::StringArray items, float def)
{
    orvel::ParamSpec spec;
    spec.id = id;
    spec.name = name;
    spec.kind = orvel::ParamSpec::choice;
    spec.min = 0.0f;
    // The value is an item's index, so three items give 0 ... 2; a single item still gets 1, which
    // keeps the range from being empty. The size is read before items is moved away below.
    spec.max = (float) juce::jmax (1, items.size() - 1);
    spec.def = def;
    spec.choices = std::move (items);
    return spec;
}

static orvel::ParamSpec toggle (const char* id, const char* name, bool on)
{
    orvel::ParamSpec spec;
    spec.id = id;
    spec.name = name;
    spec.kind = orvel::ParamSpec::toggle;
    spec.min = 0.0f;
    spec.max = 1.0f;
    spec.def = on ? 1.0f : 0.0f;
    return spec;
}

std::vector<orvel::ParamSpec> list()
{
    using Scale = orvel::ParamSpec::Scale;
    constexpr auto decibel = Scale::decibel, linear = Scale::linear, time = Scale::time;
    // Entry i describes value i of the parameter block, so adding or moving an entry needs the
    // same change in enum Setting.
    return {
        number ("reduction", "REDUCTION", 0.0f, 40.0f, 12.0f, "dB", decibel),
        number ("threshold", "THRESHOLD", -12.0f, 18.0f, 4.0f, "dB", decibel),
        number ("smoothing", "SMOOTHING", 0.0f, 100.0f, 50.0f, "%", linear),
        number ("release", "RELEASE", 0.0f, 500.0f, 120.0f, "ms", time),
        number ("tilt", "TILT", -100.0f, 100.0f, 0.0f, "%", linear),
        number ("mix", "MIX", 0.0f, 100.0f, 100.0f, "%", linear),
        number ("out", "OUTPUT", -24.0f, 24.0f, 0.0f, "dB", decibel),
        choice ("mode", "Noise", { "Learned", "Adaptive" }, 0.0f),
        choice ("quality", "Quality", { "Fast", "Balanced", "Fine" }, 1.0f),
        toggle ("bypass", "Bypass", false),
    };
}

std::vector<float> defaults()
{
    std::vector<float> block;
    for (const auto& spec : list())
        block.push_back (spec.def);
    return block;
}

} // namespace fxp
