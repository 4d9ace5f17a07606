/*
 * Turns the config's parameter specs into the layout that the processor's value tree state is
 * built from. Each spec becomes a switch, a choice or a float parameter, added in config order.
 * Floats also get their own text conversion: formatValue for display and parseValue for typed
 * entry, both independent of the locale, so that a decimal point reads the same on every system.
 */
#include "ParamRange.h"
#include "ShellProcessor.h"

#include <charconv>
#include <cmath>

namespace orvel
{

namespace
{

/** The longest prefix of s that reads as a decimal number: sign, digits, point, digits, exponent.
    Read with a '.' as the decimal point whatever the process's locale. */
double leadingNumber (const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const auto mantissaStart = i;
    while (i < s.size() && std::isdigit ((unsigned char) s[i]))
        ++i;
    if (i < s.size() && s[i] == '.')
        ++i;
    while (i < s.size() && std::isdigit ((unsigned char) s[i]))
        ++i;
    // Text such as "-", "." or nothing at all ends here as 0, so s has at least one character when
    // s[0] is read below.
    const auto mantissa = s.substr (mantissaStart, i - mantissaStart);
    if (mantissa.find_first_of ("0123456789") == std::string::npos)
        return 0.0;
    // An exponent counts only if a digit follows: "2e3" gives 2000, while "2e" stays 2.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        auto j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && std::isdigit ((unsigned char) s[j]))
        {
            while (j < s.size() && std::isdigit ((unsigned char) s[j]))
                ++j;
            i = j;
        }
    }
    const auto first = s.data() + (s[0] == '+' ? 1 : 0);   // from_chars takes no '+'
    double value = 0.0;
    const auto result = std::from_chars (first, s.data() + i, value);
    // A number too large for a double, such as "1e999", gives 0.
    return result.ec == std::errc() && std::isfinite (value) ? value : 0.0;
}

/** Fixed-point text with a '.' as the decimal point whatever the process's locale. */
juce::String fixed (double value, int decimals)
{
    // Sign, 309 digits and point leave room for 9 decimals; the callers here ask for at most 2.
    char text[320];   // the longest double in fixed notation
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, decimals);
    return juce::String (text, (size_t) (result.ptr - text));
}

} // namespace

// Fewer decimals as the size grows: 0.5 shows as "0.50", 12.34 as "12.3" and 1234.6 as "1235".
static juce::String formatValue (float value)
{
    const auto v = (double) value;
    if (std::abs (v) >= 100.0)
        return fixed (std::nearbyint (v), 0);
    return fixed (v, std::abs (v) >= 10.0 ? 1 : 2);
}

static float parseValue (const ParamSpec& spec, const juce::String& typed)
{
    const auto s = typed.trim().toLowerCase().toStdString();
    auto x = leadingNumber (s);

    const auto suffixStart = s.find_first_not_of ("+-0123456789., ");
    const auto suffix = suffixStart == std::string::npos ? juce::String()
                                                         : juce::String (s.substr (suffixStart)).trim();
    const auto unit = spec.unit.trim().toLowerCase();

    // A number without a suffix is taken in the parameter's own unit. "1.5k" on a Hz parameter
    // gives 1500, "0.25 s" on an ms one gives 250, and "250 ms" on an s one gives 0.25.
    if (suffix.startsWith ("k"))
        x *= 1000.0;
    else if (unit == "ms" && (suffix == "s" || suffix.startsWith ("sec")))
        x *= 1000.0;
    else if (unit == "s" && suffix.startsWith ("ms"))
        x /= 1000.0;

    // Text without a number counts as 0 and is then limited too, so a range starting at 20 gives
    // 20.
    return juce::jlimit (spec.min, spec.max, (float) x);
}

static std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamSpec& spec)
{
    const juce::ParameterID pid { spec.id, 1 };

    if (spec.kind == ParamSpec::toggle)
        return std::make_unique<juce::AudioParameterBool> (pid, spec.name, spec.def > 0.5f);

    // The cast drops any fraction of the default: 2.7 selects index 2.
    if (spec.kind == ParamSpec::choice)
        return std::make_unique<juce::AudioParameterChoice> (pid, spec.name, spec.choices, (int) spec.def);

    // The parsing function holds its own copy of spec, because the parameter keeps it after this
    // reference may be gone.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel (spec.unit)
                          .withStringFromValueFunction ([] (float v, int) { return formatValue (v); })
                          .withValueFromStringFunction ([spec] (const juce::String& t) { return parseValue (spec, t); });
    return std::make_unique<juce::AudioParameterFloat> (pid, spec.name, rangeFor (spec), spec.def, attributes);
}

juce::AudioProcessorValueTreeState::ParameterLayout ShellProcessor::layout (const Config& config)
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    for (const auto& spec : config.params)
        result.add (makeParameter (spec));
    return result;
}

} // namespace orvel
