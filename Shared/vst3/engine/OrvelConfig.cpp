/*
 * Picks a parameter's scale from its explicit setting or its unit, falling back to linear where
 * kind or range rules that out.
 */
#include "OrvelConfig.h"

namespace orvel
{

static int scaleFromUnit (const juce::String& unitText)
{
    const auto unit = unitText.trim().toLowerCase();
    if (unit == "hz" || unit == "khz")
        return ParamSpec::logarithmic;
    if (unit == "ms" || unit == "s" || unit == "sec")
        return ParamSpec::time;
    if (unit == "db")
        return ParamSpec::decibel;
    return ParamSpec::linear;
}

int ParamSpec::mapping() const
{
    int code = scale == automatic ? scaleFromUnit (unit) : scale;

    if (code < linear || code > decibel)
        code = linear;

    // A logarithm needs a positive minimum, so 0 to 20000 Hz becomes linear.
    if (code == logarithmic && ! (min > 0.0f && min < max))
        code = linear;

    if (kind != number || ! (min < max))
        return linear;

    return code;
}

} // namespace orvel
