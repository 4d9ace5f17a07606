/*
 * Converts parameters between plain values and the 0 to 1 scale a host works in. rangeFor picks
 * one of three curves from the spec, and hostRoundTrip pushes a value through that curve and back,
 * so both share the same mapping and limits.
 */
#include "ParamRange.h"

#include <cmath>

namespace orvel
{

namespace
{

juce::NormalisableRange<float> logRange (float min, float max)
{
    auto from01 = [] (float lo, float hi, float p)
    {
        // Equal steps of p multiply the value by equal factors: 20 to 20000 at p = 0.5 gives 20 *
        // sqrt(1000), about 632.5. The ratio requires lo above 0.
        const auto v = (double) lo * std::pow ((double) hi / (double) lo, (double) juce::jlimit (0.0f, 1.0f, p));
        return juce::jlimit (lo, hi, (float) v);
    };
    auto to01 = [] (float lo, float hi, float v)
    {
        // With equal ends the divisor below would be log(1) = 0.
        if (! (lo < hi))
            return 0.0f;
        const auto n = std::log ((double) juce::jlimit (lo, hi, v) / lo) / std::log ((double) hi / lo);
        return juce::jlimit (0.0f, 1.0f, (float) n);
    };
    auto snap = [] (float lo, float hi, float v) { return juce::jlimit (lo, hi, v); };
    return { min, max, from01, to01, snap };
}

juce::NormalisableRange<float> squareLawRange (float min, float max)
{
    auto from01 = [] (float lo, float hi, float p)
    {
        const auto q = juce::jlimit (0.0f, 1.0f, p);
        // Squaring gives the low end more travel: 0 to 10 at p = 0.5 gives 2.5, and to01 returns
        // sqrt(0.25) = 0.5.
        return juce::jlimit (lo, hi, lo + (hi - lo) * q * q);
    };
    auto to01 = [] (float lo, float hi, float v)
    {
        if (! (lo < hi))
            return 0.0f;
        const auto n = (juce::jlimit (lo, hi, v) - lo) / (hi - lo);
        return juce::jmin (1.0f, std::sqrt (n));
    };
    auto snap = [] (float lo, float hi, float v) { return juce::jlimit (lo, hi, v); };
    return { min, max, from01, to01, snap };
}

} // namespace

juce::NormalisableRange<float> rangeFor (const ParamSpec& spec)
{
    const auto m = spec.mapping();
    // A time range starting at 0 has no logarithm, so it falls through to the square law.
    if (m == ParamSpec::logarithmic || (m == ParamSpec::time && spec.min > 0.0f))
        return logRange (spec.min, spec.max);
    if (m == ParamSpec::time)
        return squareLawRange (spec.min, spec.max);
    return { spec.min, spec.max };
}

float hostRoundTrip (const ParamSpec& spec, float plain)
{
    if (spec.kind == ParamSpec::toggle)
        return plain >= 0.5f ? 1.0f : 0.0f;

    const auto range = rangeFor (spec);
    const auto to01 = [&range] (float v) { return range.convertTo0to1 (range.snapToLegalValue (v)); };
    const auto from01 = [&range] (float n) { return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, n))); };
    // Set as a host sets it (normalised), then read back through the value tree's denormalised cell.
    return from01 (to01 (from01 (to01 (plain))));
}

} // namespace orvel
