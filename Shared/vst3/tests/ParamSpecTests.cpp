/*
 * Checks how a ParamSpec becomes a framework parameter: which scale it picks, how positions map to
 * plain values, and how values are shown and typed. Small builders make a spec, and a helper puts
 * it as the single parameter into a real processor, so the checks run through the parameter a host
 * would use. The text checks are shared functions, because they run once under the normal locale
 * and once under one with a decimal comma.
 */
#include "DecimalCommaLocale.h"
#include "ShellFixture.h"

using orvel::ParamSpec;

namespace
{

// The default is set to min, so it lies inside the range whatever the limits. A scale of 0 leaves
// the choice to the unit; the table below also forces 2 and 4.
ParamSpec numberSpec (const char* unit, float min, float max, int scale = 0)
{
    ParamSpec spec;
    spec.id = "p";
    spec.name = "P";
    spec.min = min;
    spec.max = max;
    spec.def = min;
    spec.unit = unit;
    spec.scale = scale;
    return spec;
}

ParamSpec withKind (ParamSpec spec, int kind)
{
    spec.kind = kind;
    return spec;
}

/** One parameter made from spec, in a processor's tree. */
struct OneParameter
{
    // The processor takes a function that builds its config, so spec is captured by copy and
    // replaces the recording config's own parameters.
    explicit OneParameter (const ParamSpec& spec)
        : shell ([spec]
          {
              auto config = orvel::test::recordingConfig();
              config.params = { spec };
              return config;
          })
    {
    }

    juce::RangedAudioParameter& param() { return *shell.apvts.getParameter ("p"); }
    float plainAt (float normalised) { return param().convertFrom0to1 (normalised); }
    float normalisedOf (float plain) { return param().convertTo0to1 (plain); }
    // The value goes through its 0 to 1 position first, as it would from a host, so rounding in
    // the mapping is part of what is tested.
    juce::String textOf (float plain) { return param().getText (normalisedOf (plain), 0); }
    float valueOfText (const juce::String& text) { return plainAt (param().getValueForText (text)); }

    orvel::ShellProcessor shell;
};

} // namespace

// Result 1 is linear, 2 logarithmic, 3 time and 4 decibels. Spaces and letter case in the unit do
// not matter. A logarithmic scale needs 0 < min < max even when forced, and falls back to linear
// otherwise.
TEST (ParamSpecMapping, ChoosesScaleFromUnitKindAndRange)
{
    struct Case { ParamSpec spec; int expected; const char* why; };
    const Case cases[] = {
        { numberSpec (" kHz ", 20, 20000), 2, "frequency with positive range is logarithmic" },
        { numberSpec ("Hz", 0, 20000), 1, "logarithmic needs a positive lower end" },
        { numberSpec ("hz", 20000, 20), 1, "logarithmic needs min below max" },
        { numberSpec ("ms", 0, 500), 3, "time from zero" },
        { numberSpec ("ms", 1, 500), 3, "time from a positive value" },
        { numberSpec ("sec", 0, 5), 3, "sec is a time unit" },
        { numberSpec ("dB", -24, 24), 4, "decibels" },
        { numberSpec ("%", 0, 100), 1, "percent is linear" },
        { numberSpec ("", 0, 1), 1, "no unit is linear" },
        { numberSpec ("dB", 3, 3), 1, "an empty range is linear" },
        { numberSpec ("%", 0, 100, 4), 4, "a forced decibel scale" },
        { numberSpec ("%", 0, 100, 2), 1, "a forced logarithmic scale still needs a positive range" },
        { numberSpec ("%", 1, 100, 2), 2, "a forced logarithmic scale on a positive range" },
        { withKind (numberSpec ("Hz", 20, 20000), ParamSpec::choice), 1, "choices are linear" },
        { withKind (numberSpec ("dB", 0, 1, 4), ParamSpec::toggle), 1, "toggles are linear whatever the scale" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.spec.mapping(), c.expected) << c.why;
}

TEST (ParameterRanges, FollowTheScaleOfTheUnit)
{
    OneParameter time (numberSpec ("ms", 0, 500));
    EXPECT_NEAR (time.plainAt (0.5f), 125.0f, 1e-3f);            // square law: 0.5^2 * 500
    EXPECT_FLOAT_EQ (time.normalisedOf (500.0f), 1.0f);
    EXPECT_NEAR (time.normalisedOf (125.0f), 0.5f, 1e-6f);

    OneParameter frequency (numberSpec ("Hz", 20, 20000));
    EXPECT_NEAR (frequency.plainAt (0.5f), 632.456f, 0.01f);     // 20 * 1000^0.5
    EXPECT_NEAR (frequency.normalisedOf (632.456f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (frequency.plainAt (2.0f), 20000.0f);        // out-of-range positions clamp

    // mapping gives 3 for both time ranges, but the curve depends on the lower end: from 1 to 1000
    // the middle is 1000^0.5 = 31.62, where the square law from 0 would give 250.
    OneParameter positiveTime (numberSpec ("ms", 1, 1000));
    EXPECT_NEAR (positiveTime.plainAt (0.5f), 31.6228f, 1e-3f);  // logarithmic when min > 0

    OneParameter level (numberSpec ("dB", -12, 18));
    EXPECT_NEAR (level.plainAt (0.5f), 3.0f, 1e-5f);             // decibels are linear over the range
}

// No decimals from 100 up, one from 10 and two below, by magnitude without the sign. The digits
// are chosen before rounding, so 99.96 shows as 100.0 and not 100. Halves go to the even
// neighbour: 100.5 gives 100, 101.5 gives 102.
static void expectDigitsShownByMagnitude()
{
    OneParameter p (numberSpec ("", -200, 200));
    const std::pair<float, const char*> cases[] = {
        { 120.0f, "120" },  { -100.0f, "-100" }, { 100.5f, "100" },  { 101.5f, "102" },
        { 99.96f, "100.0" }, { 12.0f, "12.0" },  { -12.5f, "-12.5" }, { 4.0f, "4.00" },
        { -0.5f, "-0.50" },  { 0.0f, "0.00" },
    };
    for (const auto& [plain, text] : cases)
        EXPECT_EQ (p.textOf (plain), text) << plain;
}

// A typed unit is converted to the parameter's own: 0.2 s is 200 in ms, and 1500 ms is 1.5 in s. A
// k multiplies by 1000, so 2k is 2000 and is limited to the maximum of 500. Text without a finite
// number reads as 0, so inf does not jump to the maximum of 40.
static void expectTypedValuesReadWithUnits()
{
    OneParameter time (numberSpec ("ms", 0, 500));
    OneParameter seconds (numberSpec ("s", 0, 10));
    OneParameter reduction (numberSpec ("dB", 0, 40));

    struct Case { OneParameter& p; const char* typed; float expected; };
    const Case cases[] = {
        { time, "0.2 s", 200.0f },     { time, "300ms", 300.0f },  { time, "2k", 500.0f },
        { time, " 0.1 SEC ", 100.0f }, { seconds, "1500 ms", 1.5f }, { seconds, "2", 2.0f },
        { reduction, "6 dB", 6.0f },   { reduction, "-3", 0.0f },  { reduction, "letters", 0.0f },
        { reduction, "1.5e1", 15.0f }, { reduction, "inf", 0.0f }, { reduction, "+12.5 db", 12.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.p.valueOfText (c.typed), c.expected, 1e-4f) << c.typed;
}

TEST (ParameterText, ShowsDigitsByMagnitude)
{
    expectDigitsShownByMagnitude();
}

TEST (ParameterText, ReadsTypedValuesWithUnits)
{
    expectTypedValuesReadWithUnits();
}

// The locale object is held for the whole test, and the assertion stops it if the locale did not
// take effect, since the checks would then prove nothing new.
TEST (ParameterText, KeepsItsDecimalPointUnderADecimalCommaLocale)
{
    const orvel::test::DecimalCommaLocale german;
    ASSERT_TRUE (german.inEffect()) << german.missing;
    expectDigitsShownByMagnitude();
    expectTypedValuesReadWithUnits();
}

// The choice default is cut to a whole index, so 1.9 selects 1, Balanced, where rounding would
// select 2. The toggle default is not cut: 0.6 counts as on.
TEST (ParameterLayout, ChoicesAndTogglesUseTheFrameworksOwnTypes)
{
    ParamSpec choice = withKind (numberSpec ("", 0, 2), ParamSpec::choice);
    choice.choices = { "Fast", "Balanced", "Fine" };
    choice.def = 1.9f;
    OneParameter c (choice);
    auto* asChoice = dynamic_cast<juce::AudioParameterChoice*> (&c.param());
    ASSERT_NE (asChoice, nullptr);
    EXPECT_EQ (asChoice->getIndex(), 1);
    EXPECT_EQ (asChoice->getCurrentValueAsText(), "Balanced");

    ParamSpec toggle = withKind (numberSpec ("", 0, 1), ParamSpec::toggle);
    toggle.def = 0.6f;
    OneParameter t (toggle);
    auto* asBool = dynamic_cast<juce::AudioParameterBool*> (&t.param());
    ASSERT_NE (asBool, nullptr);
    EXPECT_TRUE (asBool->get());
    EXPECT_EQ (asBool->getVersionHint(), 1);
}
