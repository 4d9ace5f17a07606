/*
 * Runs the engine, and the whole plug-in shell, over a made-up signal and holds the results to
 * figures stored in a text file. Each run fills a list of labelled numbers from output samples
 * and, for the bare engine, from its reports. The list is either written to the file, when an
 * environment variable asks for it, or compared label by label with what is read back. Signals,
 * settings changes and report times are fixed by the case, so a rerun gives comparable values.
 */
#include "EngineHarness.h"

#include <OrvelShell.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace denoise::test;

namespace
{

constexpr double tolerance = 1e-6;   // per value, absolute

/** Values drawn from one run, each under a label, in the order taken. */
struct Figures
{
    std::vector<std::pair<std::string, double>> values;

    // A label may occur once in a run: the reference is read into a map, so a repeated one would
    // collapse there and the size check would fail.
    void add (std::string label, double v) { values.emplace_back (std::move (label), v); }

    /** The output at fixed positions spread over the run, and its RMS per twentieth of a second. */
    void addOutput (const char* channel, const std::vector<float>& out, double fs)
    {
        const size_t length = out.size();
        for (size_t i = 0; i < outputPositions; ++i)
        {
            // The middle of each of 160 equal parts, shifted by 0 to 6 samples. For 144000 samples
            // that is 450, 1351, 2252 and so on up to 143555, so the index stays inside.
            const size_t at = (2 * i + 1) * length / (2 * outputPositions) + i % 7;
            add (std::string (channel) + " " + std::to_string (at), out[at]);
        }
        const auto segment = (size_t) (fs / 20.0);
        for (size_t from = 0; from + segment <= length; from += segment)
            add (std::string (channel) + " rms " + std::to_string (from), rms (out, from, from + segment));
    }

    static constexpr size_t outputPositions = 160;
};
// adaptive runs with MODE 1, the others with MODE 0. givenProfile hands over testProfile before
// the first block; learnedFirst learns from about the first 0.8 s of the signal.
enum class Noise { adaptive, givenProfile, learnedFirst };

struct Case
{
    const char* name;
    double fs;
    int channels;
    float quality;
    Noise noise;
    bool listen;
    float qualityLater;   // QUALITY after the mid-run change (a window switch when it differs)
    int block;            // host block size, samples
};

/** Noise throughout, two tones in the second quarter, digital silence, a click, and a quieter tail. */
Stereo testSignal (double fs, unsigned seed)
{
    const auto length = (size_t) (3.0 * fs);
    auto s = noise (length, 0.05f, seed);
    std::mt19937 random (seed + 100);
    // The generator's raw output is fixed by the C++ standard, while the standard distributions
    // may differ between libraries, so the remainder is taken directly. f1 lies in 300..699 Hz and
    // f2 in 2000..4999 Hz.
    const double f1 = 300.0 + (double) (random() % 400), f2 = 2000.0 + (double) (random() % 3000);
    for (size_t i = length / 4; i < length / 2; ++i)
    {
        const double t = (double) i / fs;
        s.l[i] += (float) (0.3 * std::sin (2.0 * pi * f1 * t) + 0.1 * std::sin (2.0 * pi * f2 * t));
        s.r[i] += (float) (0.2 * std::sin (2.0 * pi * f1 * t + 0.5));
    }
    const auto silenceFrom = (size_t) (1.6 * fs), silenceTo = (size_t) (1.9 * fs);
    std::fill (s.l.begin() + (long) silenceFrom, s.l.begin() + (long) silenceTo, 0.0f);
    std::fill (s.r.begin() + (long) silenceFrom, s.r.begin() + (long) silenceTo, 0.0f);
    const auto click = (size_t) (2.2 * fs);
    s.l[click] = 0.9f;
    s.r[click + 1] = -0.8f;
    for (size_t i = (size_t) (2.5 * fs); i < length; ++i)
    {
        s.l[i] *= 0.25f;
        s.r[i] *= 0.25f;
    }
    return s;
}

/** A profile with a slope and a ripple, near the level of testSignal's noise. */
std::vector<float> testProfile()
{
    std::vector<float> db ((size_t) denoise::PROFILE_POINTS);
    // Rounded to hundredths of a dB: point 0 is -32.00, and point 100 is -32 - 0.293 + 1.927,
    // stored as -30.37.
    for (int i = 0; i < denoise::PROFILE_POINTS; ++i)
        db[(size_t) i] = (float) std::round (100.0 * (-32.0 - 6.0 * i / 2048.0 + 2.0 * std::sin (i * 0.013))) / 100.0f;
    return db;
}

/** The reduction at every report; every tenth report also a few of its bands. */
void addReport (Figures& figures, denoise::Engine& engine, int reportIndex)
{
    juce::DynamicObject::Ptr data (new juce::DynamicObject());
    engine.report (*data);
    const auto at = std::to_string (reportIndex);
    figures.add ("reduction " + at, (double) data->getProperty ("reduction"));
    if (reportIndex % 10 != 0)
        return;
    // getArray() gives null when a list is absent, as it is while nothing has been heard, and that
    // key then adds no figures. The size check notices if a list comes or goes.
    for (const char* key : { "sIn", "sOut", "sNoise", "sGain" })
        if (const auto* values = data->getProperty (key).getArray())
            for (int band = 0; band < values->size(); band += 16)
                figures.add (std::string (key) + " " + at + " " + std::to_string (band), (double) (*values)[band]);
}

Figures runEngine (const Case& c)
{
    // The seed comes from the case, 48012 for the first one, so a case hears the same signal on
    // each run. Cases alike in rate, quality and channels share a signal.
    auto in = testSignal (c.fs, (unsigned) (c.fs + c.quality * 10 + c.channels));
    auto settings = fxp::defaults();
    settings[fxp::QUALITY] = c.quality;
    settings[fxp::MODE] = c.noise == Noise::adaptive ? 1.0f : 0.0f;
    settings[fxp::SMOOTHING] = 60.0f;
    settings[fxp::TILT] = 30.0f;

    denoise::Engine engine;
    engine.prepare (c.fs, c.block, c.channels);
    engine.latencyHint (settings.data());
    // The profile is given as measured at 44.1 kHz whatever the case, so the 48 kHz cases also
    // cover reading it at another rate.
    if (c.noise == Noise::givenProfile)
        engine.giveProfile (testProfile().data(), 44100.0);

    auto say = [&] (const char* key, bool on) {
        auto* msg = new juce::DynamicObject();
        msg->setProperty ("type", "set");
        msg->setProperty ("k", key);
        msg->setProperty ("v", on);
        engine.message (juce::var (msg));
    };

    Figures figures;
    const size_t length = in.size();
    int blocks = 0;
    for (size_t at = 0; at < length; at += (size_t) c.block, ++blocks)
    {
        if (c.noise == Noise::learnedFirst && at == 0)
            say ("learn", true);
        if (c.noise == Noise::learnedFirst && at >= (size_t) (0.8 * c.fs) && at < (size_t) (0.8 * c.fs) + (size_t) c.block)
            say ("learn", false);
        // True for one block only, the first that starts at or after 1 s. With blocks of 512 at 48
        // kHz that is sample 48128, since 48000 falls inside a block. The other timed changes work
        // the same way.
        if (c.listen && at >= (size_t) (1.0 * c.fs) && at < (size_t) (1.0 * c.fs) + (size_t) c.block)
            say ("listen", true);
        if (c.listen && at >= (size_t) (2.0 * c.fs) && at < (size_t) (2.0 * c.fs) + (size_t) c.block)
            say ("listen", false);
        // These settings jump together between two blocks, halfway through. Listening cases drop
        // smoothing and release to zero while the others raise them, so both directions are
        // covered.
        if (at >= length / 2 && at < length / 2 + (size_t) c.block)
        {
            settings[fxp::REDUCTION] = 30.0f;
            settings[fxp::THRESHOLD] = 4.5f;
            settings[fxp::SMOOTHING] = c.listen ? 0.0f : 85.0f;
            settings[fxp::RELEASE] = c.listen ? 0.0f : 250.0f;
            settings[fxp::TILT] = -55.0f;
            settings[fxp::QUALITY] = c.qualityLater;
            settings[fxp::OUT] = -3.0f;
        }

        const int n = (int) std::min ((size_t) c.block, length - at);
        // The buffer refers to the signal itself, so when the loop ends in holds the output. A
        // mono case passes only the first pointer.
        float* channels[] = { in.l.data() + at, in.r.data() + at };
        juce::AudioBuffer<float> buffer (channels, c.channels, n);
        engine.process (buffer, settings.data(), orvel::HostInfo());
        // Reports are read at blocks 0, 7, 14 and so on. This rhythm belongs to the reference: the
        // labels count reports, so another rhythm would put other moments under the same labels.
        if (blocks % 7 == 0)
        {
            engine.idle (settings.data());
            addReport (figures, engine, blocks / 7);
        }
    }
    figures.addOutput ("L", in.l, c.fs);
    // In a mono case the right channel was never processed and still holds the test signal.
    if (c.channels == 2)
        figures.addOutput ("R", in.r, c.fs);
    return figures;
}

/** The product path: the shell's processBlock with the Lite engine over the denoiser. */
Figures runProduct (double fs, int block)
{
    auto in = testSignal (fs, 77);
    orvel::ShellProcessor proc;
    proc.prepareToPlay (fs, block);
    juce::MidiBuffer midi;
    for (size_t at = 0; at < in.size(); at += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, in.size() - at);
        float* channels[] = { in.l.data() + at, in.r.data() + at };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        proc.processBlock (buffer, midi);
    }
    Figures figures;
    figures.addOutput ("L", in.l, fs);
    figures.addOutput ("R", in.r, fs);
    return figures;
}

juce::File goldenFile()
{
    return juce::File (ORVEL_SOURCE_DIR).getChildFile ("denoise/tests/GoldenOutput.txt");
}

// The variable only has to exist; set to 0 it still rewrites the reference.
bool regenerating()
{
    return std::getenv ("DENOISE_PRINT_GOLDEN") != nullptr;
}

// to_chars writes no terminator, so the length comes from the returned end. The shortest form of a
// double takes at most 24 characters, which fits, and the locale plays no part.
std::string number (double v)
{
    char text[32];   // the shortest text that reads back as the same double
    const auto end = std::to_chars (text, text + sizeof text, v).ptr;
    return std::string (text, end);
}

/** The reference as "# case" lines each followed by "label<TAB>value" lines. */
using Reference = std::map<std::string, std::map<std::string, double>>;

Reference readReference()
{
    Reference reference;
    // Points into the map. Elements of a std::map do not move when others are added, so it stays
    // valid until the next header replaces it.
    std::map<std::string, double>* current = nullptr;
    juce::StringArray lines;
    goldenFile().readLines (lines);
    for (const auto& line : lines)
    {
        const auto text = line.toStdString();
        if (text.rfind ("# ", 0) == 0)
            current = &reference[text.substr (2)];
        else if (const auto tab = text.find ('\t'); current != nullptr && tab != std::string::npos)
        {
            double v = 0.0;
            std::from_chars (text.data() + tab + 1, text.data() + text.size(), v);
            (*current)[text.substr (0, tab)] = v;
        }
    }
    return reference;
}

std::string write (const std::vector<std::pair<std::string, Figures>>& runs)
{
    std::string text;
    for (const auto& [name, figures] : runs)
    {
        text += "# " + name + "\n";
        for (const auto& [label, v] : figures.values)
            text += label + "\t" + number (v) + "\n";
    }
    return text;
}

/** Checks one run against its reference: every label present, each value within the tolerance. */
double largestDifference (const std::string& name, const Figures& figures, const Reference& reference)
{
    const auto found = reference.find (name);
    if (found == reference.end())
    {
        ADD_FAILURE() << name << ": not in " << goldenFile().getFullPathName();
        return 0.0;
    }
    // Catches labels that only the reference has; the loop below catches those that only this run
    // has.
    EXPECT_EQ (found->second.size(), figures.values.size()) << name;
    double largest = 0.0;
    std::string where;
    for (const auto& [label, v] : figures.values)
    {
        const auto expected = found->second.find (label);
        if (expected == found->second.end())
        {
            ADD_FAILURE() << name << ": no reference for " << label;
            continue;
        }
        const double difference = std::abs (v - expected->second);
        if (! (difference <= largest))
        {
            largest = difference;
            where = label;
        }
    }
    EXPECT_LE (largest, tolerance) << name << ", at " << where;
    return largest;
}

} // namespace

// Holds the output (samples at fixed positions, RMS per twentieth of a second) and the reported figures
// of every case to the reference within one tolerance, and prints the largest difference. The browser
// twin is held to this output too, so a change of the arithmetic must stay inside the tolerance.
// To regenerate after an intended change: DENOISE_PRINT_GOLDEN=1 ./product_tests
// --gtest_filter='GoldenOutput.*' rewrites denoise/tests/GoldenOutput.txt from the current output.
TEST (GoldenOutput, OutputMatchesTheReferenceWithinTolerance)
{
    // The name is the key in the reference file, so a renamed or new case has no reference until
    // the file is regenerated.
    const Case cases[] = {
        { "48k stereo Balanced adaptive", 48000.0, 2, 1.0f, Noise::adaptive, false, 1.0f, 512 },
        { "48k stereo Fast adaptive listen", 48000.0, 2, 0.0f, Noise::adaptive, true, 0.0f, 512 },
        { "48k stereo Fine profile", 48000.0, 2, 2.0f, Noise::givenProfile, false, 2.0f, 480 },
        { "48k mono Balanced profile to Fast", 48000.0, 1, 1.0f, Noise::givenProfile, false, 0.0f, 256 },
        { "48k stereo Fast learned to Fine", 48000.0, 2, 0.0f, Noise::learnedFirst, true, 2.0f, 512 },
        { "44.1k stereo Balanced learned", 44100.0, 2, 1.0f, Noise::learnedFirst, false, 1.0f, 441 },
        { "44.1k mono Fast adaptive listen", 44100.0, 1, 0.0f, Noise::adaptive, true, 0.0f, 1024 },
        { "44.1k stereo Fine adaptive to Balanced", 44100.0, 2, 2.0f, Noise::adaptive, false, 1.0f, 128 },
        { "44.1k stereo Balanced profile listen", 44100.0, 2, 1.0f, Noise::givenProfile, true, 1.0f, 333 },
    };
    std::vector<std::pair<std::string, Figures>> runs;
    for (const auto& c : cases)
        runs.emplace_back (c.name, runEngine (c));
    runs.emplace_back ("product 48k", runProduct (48000.0, 512));
    runs.emplace_back ("product 44.1k", runProduct (44100.0, 300));

    if (regenerating())
    {
        // Written with plain newlines on each platform. The return below skips the comparison, so
        // a rewriting run does not judge the new figures.
        ASSERT_TRUE (goldenFile().replaceWithText (write (runs), false, false, "\n"));
        std::printf ("rewrote %s\n", goldenFile().getFullPathName().toRawUTF8());
        return;
    }
    const auto reference = readReference();
    double largest = 0.0;
    for (const auto& [name, figures] : runs)
        largest = std::max (largest, largestDifference (name, figures, reference));
    std::printf ("largest difference from the reference: %.3g (tolerance %.0e)\n", largest, tolerance);
}
