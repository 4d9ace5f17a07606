/*
 * Converts noise profiles between their forms: powers to dB levels, one frequency spacing to
 * another, and levels to and from the saved text. That text is a tag, the sample rate and
 * PROFILE_POINTS levels, parted by single spaces. Levels made here are rounded to hundredths,
 * matching the two decimals written.
 */
#include "Profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace denoise
{

namespace
{
constexpr const char* tag = "orvelprof1";
constexpr double lowestDb = -200.0, highestDb = 60.0;

double centi (double db)
{
    return std::round (db * 100.0) / 100.0;
}

double readAt (const double* src, int last, double x)
{
    x = std::clamp (x, 0.0, (double) last);
    // At the upper end the last pair is used with f = 1, so src[index + 1] stays inside the array;
    // this needs last to be at least 1.
    const int index = x >= last ? last - 1 : (int) std::floor (x);
    const double f = x - index;
    return src[index] * (1.0 - f) + src[index + 1] * f;
}

/** The whole piece as a decimal number; false for anything else (empty, trailing text, nan). */
bool readNumber (std::string_view piece, double& value)
{
    const auto* end = piece.data() + piece.size();
    const auto result = std::from_chars (piece.data(), end, value);
    // Infinity gets through here; the range checks in readProfileText() turn it away.
    return result.ec == std::errc() && result.ptr == end && ! std::isnan (value);
}

void appendNumber (std::string& text, double value)
{
    // Written with a '.' whatever the process's locale (hosts often switch to the user's).
    char buffer[320];   // the longest double in fixed notation
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 2);
    // Zero is written without a sign: a level just below it would read back as a zero written "0.00".
    const bool negativeZero = std::string_view (buffer, (size_t) (result.ptr - buffer)) == "-0.00";
    text.append (buffer + (negativeZero ? 1 : 0), result.ptr);
}
} // namespace

void resample (const double* src, int last, double step, double* dst, int count)
{
    // When points lie more than one source bin apart, each averages several readings spread over
    // its step, so narrow peaks between points still count. A step of 2.5 takes three readings at
    // about -0.83, 0 and +0.83 bins; a step of 1 or less is plain interpolation.
    const int m = step > 1.0 ? (int) std::ceil (step) : 1;
    const double span = m > 1 ? step : 0.0;
    for (int i = 0; i < count; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < m; ++j)
            sum += readAt (src, last, ((j + 0.5) / m - 0.5) * span + i * step);
        dst[i] = sum / m;
    }
}

float profileLevel (double power)
{
    // The small addend keeps log10 finite: a power of 0 gives exactly the lowest level, -200 dB.
    return (float) std::clamp (centi (10.0 * std::log10 (power + 1e-20)), lowestDb, highestDb);
}

float faceLevel (double db)
{
    return (float) (db < lowestDb ? lowestDb : centi (std::min (db, highestDb)));
}

juce::String profileText (const float* db, double fs)
{
    std::string text = tag;
    // A level takes at most 8 characters: a space and, say, "-200.00".
    text.reserve ((size_t) PROFILE_POINTS * 8 + 32);
    text += ' ';
    appendNumber (text, fs);
    for (int i = 0; i < PROFILE_POINTS; ++i)
    {
        text += ' ';
        appendNumber (text, db[i]);
    }
    return juce::String (text);
}

StateText readProfileText (const juce::String& text, float* db, double& fs)
{
    const std::string all = text.toStdString();
    std::vector<std::string_view> pieces;
    std::string_view rest (all);
    for (;;)
    {
        // Two spaces in a row yield an empty piece, which makes the count below wrong.
        const auto space = rest.find (' ');
        pieces.push_back (rest.substr (0, space));
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix (space + 1);
    }
    // Text of another shape, the empty string included, means clear; the right shape with a bad
    // number means ignore.
    if (pieces.size() != (size_t) PROFILE_POINTS + 2 || pieces[0] != tag)
        return StateText::clear;

    // A failed read can leave the caller's old value in fs, which might pass the range test.
    if (! readNumber (pieces[1], fs))
        fs = 0.0;
    if (! (fs >= LOWEST_RATE && fs <= HIGHEST_RATE))
        return StateText::ignore;
    for (int i = 0; i < PROFILE_POINTS; ++i)
    {
        double level = 0.0;
        // Levels before a bad one are already in db, so the caller may use db only after take.
        if (! readNumber (pieces[(size_t) i + 2], level) || ! (std::abs (level) < LARGEST_LEVEL))
            return StateText::ignore;
        db[i] = (float) std::clamp (level, lowestDb, highestDb);
    }
    return StateText::take;
}

} // namespace denoise
