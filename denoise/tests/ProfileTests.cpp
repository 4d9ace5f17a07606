/*
 * Checks how a noise profile is turned into text and back, how its levels are limited and rounded,
 * and how it is resampled to another spacing. The text is a tag, a sample rate and PROFILE_POINTS
 * levels, each parted by one space. Reading tells three outcomes apart: take, ignore and clear.
 * Limits apply on every way in, but rounding doesn't: levels from the face or from learning are
 * rounded to two decimals, while levels read from text are only held in range.
 */
#include <DecimalCommaLocale.h>
#include <Profile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace denoise;

namespace
{
// Levels that climb by 0.05 from -120, so a swapped or shifted point shows. Each is rounded to two
// decimals, as the text writes them, which is what lets the round trip be compared for exact
// equality.
std::vector<float> ramp()
{
    std::vector<float> db ((size_t) PROFILE_POINTS);
    for (int i = 0; i < PROFILE_POINTS; ++i)
        db[(size_t) i] = std::round ((-120.0f + 0.05f * (float) i) * 100.0f) / 100.0f;
    return db;
}

// Builds a profile text with any number of levels. The space goes before each level, so none
// trails at the end.
juce::String withPieces (const juce::String& fs, const juce::String& level, int levels)
{
    juce::String text = "orvelprof1 " + fs;
    for (int i = 0; i < levels; ++i)
        text << " " << level;
    return text;
}
} // namespace

TEST (ProfileText, WritesTwoDecimalsAndReadsBackExactly)
{
    const auto db = ramp();
    const auto text = profileText (db.data(), 48000.0);
    EXPECT_TRUE (text.startsWith ("orvelprof1 48000.00 -120.00 -119.95 "));

    std::vector<float> back ((size_t) PROFILE_POINTS);
    double fs = 0.0;
    ASSERT_EQ (readProfileText (text, back.data(), fs), StateText::take);
    EXPECT_EQ (fs, 48000.0);
    EXPECT_EQ (back, db);
    // Writing what was read must give the same text, so repeated saving never drifts.
    EXPECT_EQ (profileText (back.data(), fs), text);
}

TEST (ProfileText, NegativeLevelsKeepTheirSignAndZeroHasNone)
{
    std::vector<float> db ((size_t) PROFILE_POINTS, -93.2f);
    // Negative zero and -0.004 would both print as "-0.00" with plain two-decimal formatting; the
    // text must show "0.00" for both.
    db[1] = -0.0f;
    db[2] = -0.004f;   // as read from a hand-edited text; rounds to zero
    const auto text = profileText (db.data(), 44100.0);
    EXPECT_TRUE (text.startsWith ("orvelprof1 44100.00 -93.20 0.00 0.00 -93.20"));

    // Saved again after a reload, the text is the same (it was not when "-0.00" was written).
    std::vector<float> back ((size_t) PROFILE_POINTS);
    double fs = 0.0;
    ASSERT_EQ (readProfileText (text, back.data(), fs), StateText::take);
    EXPECT_EQ (profileText (back.data(), fs), text);
}

TEST (ProfileText, MalformedTexts)
{
    struct Row { const char* what; juce::String text; StateText expected; };
    const juce::String good = withPieces ("48000", "-80.5", PROFILE_POINTS);
    // A wrong shape (tag, count or spacing) answers clear. A right shape with a bad number answers
    // ignore. The rate limits 8000 and 768000 are themselves accepted, while a level of 1000000
    // either way is already refused.
    const Row rows[] = {
        { "empty", "", StateText::clear },
        { "wrong tag", good.replace ("orvelprof1", "orvelprof2"), StateText::clear },
        { "2050 levels", withPieces ("48000", "-80", PROFILE_POINTS + 1), StateText::clear },
        { "2048 levels", withPieces ("48000", "-80", PROFILE_POINTS - 1), StateText::clear },
        { "two spaces in a row", good.replace ("48000 ", "48000  "), StateText::clear },
        { "trailing space", good + " ", StateText::clear },
        { "rate 7999", withPieces ("7999", "-80", PROFILE_POINTS), StateText::ignore },
        { "rate 768001", withPieces ("768001", "-80", PROFILE_POINTS), StateText::ignore },
        { "rate not a number", withPieces ("fast", "-80", PROFILE_POINTS), StateText::ignore },
        { "level 1e6", withPieces ("48000", "1000000", PROFILE_POINTS), StateText::ignore },
        { "level -1e6", withPieces ("48000", "-1000000", PROFILE_POINTS), StateText::ignore },
        { "level nan", withPieces ("48000", "nan", PROFILE_POINTS), StateText::ignore },
        { "level with text", withPieces ("48000", "-80dB", PROFILE_POINTS), StateText::ignore },
        { "rate 8000", withPieces ("8000", "-80", PROFILE_POINTS), StateText::take },
        { "rate 768000", withPieces ("768000", "-80", PROFILE_POINTS), StateText::take },
        { "plain", good, StateText::take },
    };
    for (const auto& row : rows)
    {
        std::vector<float> db ((size_t) PROFILE_POINTS);
        double fs = 0.0;
        EXPECT_EQ (readProfileText (row.text, db.data(), fs), row.expected) << row.what;
    }
}

TEST (ProfileText, LevelsAreHeldButNotRounded)
{
    std::vector<float> db ((size_t) PROFILE_POINTS);
    double fs = 0.0;
    // 999999 is just inside what the reader accepts, so it is taken and held at 60 rather than
    // refused like 1000000.
    ASSERT_EQ (readProfileText (withPieces ("48000", "999999", PROFILE_POINTS), db.data(), fs), StateText::take);
    EXPECT_EQ (db[0], 60.0f);
    ASSERT_EQ (readProfileText (withPieces ("48000", "-300.123", PROFILE_POINTS), db.data(), fs), StateText::take);
    EXPECT_EQ (db[5], -200.0f);
    ASSERT_EQ (readProfileText (withPieces ("48000", "-3.456", PROFILE_POINTS), db.data(), fs), StateText::take);
    // Keeps its third decimal; with rounding on reading it would be -3.46.
    EXPECT_EQ (db[5], -3.456f);
}

TEST (ProfileLevels, FaceLevelsAreHeldAndRoundedHalfAwayFromZero)
{
    struct Row { double in; float out; };
    // 0.125 is exact in binary, so it is a true tie: it goes to 0.13, where rounding to even would
    // give 0.12. The negative tie goes to -0.13, away from zero and not upward.
    const Row rows[] = { { 75.5, 60.0f }, { -250.0, -200.0f }, { 3.456, 3.46f }, { -3.456, -3.46f },
                         { 0.125, 0.13f }, { -0.125, -0.13f }, { -200.0, -200.0f }, { 60.0, 60.0f } };
    for (const auto& row : rows)
        EXPECT_EQ (faceLevel (row.in), row.out) << row.in;
}

TEST (ProfileLevels, LearnedLevelsAreRoundedAndHeld)
{
    // The input is a power, turned into decibels as 10 log10: 1.0 gives 0 and 0.5 gives about
    // -3.01.
    EXPECT_EQ (profileLevel (1.0), 0.0f);
    EXPECT_EQ (profileLevel (0.5), (float) (std::round (10.0 * std::log10 (0.5) * 100.0) / 100.0));
    // The logarithm of zero has no finite value, so silence must end at the lower limit. At the
    // other end 1e9 is 90 dB and is held at 60.
    EXPECT_EQ (profileLevel (0.0), -200.0f);
    EXPECT_EQ (profileLevel (1e9), 60.0f);
}

TEST (ProfileResample, InterpolatesSmallStepsAndAveragesLargeOnes)
{
    const std::vector<double> src { 0.0, 10.0, 20.0, 30.0, 40.0 };
    std::vector<double> out (9);
    // The second argument is the last source index, 4 for five values, not their count. Output i
    // reads position i * 0.5, so output 3 reads 1.5, halfway between 10 and 20, and gives 15.
    resample (src.data(), 4, 0.5, out.data(), 9);   // finer than the source: linear reads
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ (out[(size_t) i], 5.0 * i);

    const std::vector<double> steps { 0.0, 0.0, 6.0, 6.0, 6.0, 6.0, 6.0, 6.0, 6.0 };
    std::vector<double> coarse (3);
    // Output k is centred on position 4k. For output 0 the reads are 0, 0, 0 and 3, the last
    // halfway between 0 and 6, so the mean is 0.75; a single read at position 0 would give 0.
    resample (steps.data(), 8, 4.0, coarse.data(), 3);   // each point averages 4 reads over its step
    EXPECT_DOUBLE_EQ (coarse[0], 3.0 / 4.0);   // reads at -1.5, -0.5 (held at 0), 0.5 and 1.5 (3)
    EXPECT_DOUBLE_EQ (coarse[1], 6.0);         // reads at 2.5 ... 5.5
    EXPECT_DOUBLE_EQ (coarse[2], 6.0);         // reads beyond the end hold the last value
}

TEST (ProfileText, IsWrittenAndReadWithAPointUnderADecimalCommaLocale)
{
    const orvel::test::DecimalCommaLocale german;
    // Without the locale in force the test would pass and prove nothing, so it stops here and
    // prints what is missing.
    ASSERT_TRUE (german.inEffect()) << german.missing;

    const auto db = ramp();
    const auto text = profileText (db.data(), 44100.0);
    EXPECT_TRUE (text.startsWith ("orvelprof1 44100.00 -120.00 -119.95 "));
    // The prefix covers only the first levels; this looks for a comma in the whole text.
    EXPECT_FALSE (text.containsChar (','));

    std::vector<float> back ((size_t) PROFILE_POINTS);
    double fs = 0.0;
    // Reading happens under the same locale, so a parser that expects a decimal comma would fail
    // here even though the text was written correctly.
    ASSERT_EQ (readProfileText (text, back.data(), fs), StateText::take);
    EXPECT_EQ (fs, 44100.0);
    EXPECT_EQ (back, db);
}
