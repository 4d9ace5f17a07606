// The command line: every setting, its range and the message each bad use gets.
#include "Options.h"
#include "TestSupport.h"

#include <Settings.h>

#include <sched.h>

namespace
{
using namespace tooltest;

juce::String parsed (const juce::StringArray& args, denoise::ToolOptions& o)
{
    return denoise::parseOptions (args, o);
}

TEST (Options, EveryBadUseGetsItsOwnMessage)
{
    // Each row has one fault and is otherwise good, since parseOptions stops at the first one. The
    // texts are compared whole, so a changed range or choice in the settings shows up here. Some
    // rows are about form: "--reduction=-1" is the joined spelling, "--output" as the last word
    // has no value and gets the message for a wrong one, and "-1:1" must reach --learn although it
    // begins with a dash.
    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] {
        { { "a.wav", "b.wav", "--reduction", "41" }, "--reduction needs a number of dB from 0 to 40" },
        { { "a.wav", "b.wav", "--reduction=-1" }, "--reduction needs a number of dB from 0 to 40" },
        { { "a.wav", "b.wav", "--sensitivity", "19" }, "--sensitivity needs a number of dB from -12 to 18" },
        { { "a.wav", "b.wav", "--smoothing", "101" }, "--smoothing needs a percentage from 0 to 100" },
        { { "a.wav", "b.wav", "--release", "500.5" }, "--release needs a number of ms from 0 to 500" },
        { { "a.wav", "b.wav", "--tilt", "-101" }, "--tilt needs a percentage from -100 to 100" },
        { { "a.wav", "b.wav", "--mix", "nan" }, "--mix needs a percentage from 0 to 100" },
        { { "a.wav", "b.wav", "--output", "25" }, "--output needs a number of dB from -24 to 24" },
        { { "a.wav", "b.wav", "--output" }, "--output needs a number of dB from -24 to 24" },
        { { "a.wav", "b.wav", "--noise", "learnt" }, "--noise needs learned or adaptive" },
        { { "a.wav", "b.wav", "--quality", "best" }, "--quality needs fast, balanced or fine" },
        { { "a.wav", "b.wav", "--bypass=1" }, "--bypass takes no value" },
        { { "a.wav", "b.wav", "--listen=yes" }, "--listen takes no value" },
        { { "a.wav", "b.wav", "--block", "0" }, "--block needs a whole number of samples from 1 to 65536" },
        { { "-o", "out", "a.wav", "--jobs", "2.5" }, "--jobs needs a whole number from 1 to 256" },
        { { "a.wav", "b.wav", "--learn", "3" }, "--learn needs START:END in seconds, START before END" },
        { { "a.wav", "b.wav", "--learn", "2:1" }, "--learn needs START:END in seconds, START before END" },
        { { "a.wav", "b.wav", "--learn", "-1:1" }, "--learn needs START:END in seconds, START before END" },
        { { "a.wav", "b.wav", "--learn-from", "n.wav:1:x" }, "--learn-from needs FILE or FILE:START:END (START:END in seconds, START before END)" },
        { { "a.wav", "b.wav", "--learn", "0:1", "--profile", "p.txt" }, "--learn, --learn-from and --profile each give the noise profile; use one of them" },
        { { "a.wav", "b.wav", "--learn", "0:1", "--noise", "adaptive" }, "--noise adaptive does not use a noise profile; leave it out with --learn, --learn-from or --profile" },
        { { "a.wav", "b.wav", "--save-profile", "p.txt" }, "--save-profile needs --learn-from, or --learn with a single input" },
        { { "-o", "out", "a.wav", "--learn", "0:1", "--save-profile", "p.txt" }, "--save-profile needs --learn-from, or --learn with a single input" },
        { { "a.wav" }, "expected an input and an output file, or -o FOLDER and the inputs" },
        { { "a.wav", "b.wav", "c.wav" }, "expected an input and an output file, or -o FOLDER and the inputs" },
        { { "-o", "out" }, "-o needs at least one input file or folder" },
        { { "-o", "out", "-" }, "standard input ('-') is one file: give it as IN OUT without -o" },
        { { "a.wav", "b.wav", "--json" }, "--json needs a file" },
        { { "a.wav", "b.wav", "--strength", "3" }, "unknown option --strength" },
    };
    for (const auto& c : cases)
    {
        // A new one for each case, because a refused line leaves its earlier values behind: a
        // --learn from one row would count as a profile in the next.
        denoise::ToolOptions o;
        EXPECT_EQ (juce::String (c.message), parsed (c.args, o)) << c.args.joinIntoString (" ");
    }
}

TEST (Options, EverySettingReachesItsPlaceInTheBlock)
{
    denoise::ToolOptions o;
    // Mixes both spellings, gives negative values as words of their own, and writes one choice
    // with a capital letter.
    ASSERT_EQ (juce::String(), parsed ({ "a.wav", "b.wav", "--reduction", "20", "--sensitivity=-3", "--smoothing", "0",
                                         "--release", "250", "--tilt", "-40", "--mix", "80", "--output", "-6", "--noise",
                                         "Adaptive", "--quality", "fine", "--bypass", "--listen", "--float" },
                                       o));
    // In the order of the Setting values, which is also that of params: the 1 after -6 is
    // adaptive, the 2 is fine, the last 1 is bypass. These are whole numbers, exact as floats, so
    // plain equality is enough.
    const std::vector<float> expected { 20, -3, 0, 250, -40, 80, -6, 1, 2, 1 };
    EXPECT_EQ (expected, o.engine.params);
    EXPECT_TRUE (o.engine.listen);
    EXPECT_TRUE (o.asFloat);

    denoise::ToolOptions defaults;
    ASSERT_EQ (juce::String(), parsed ({ "a.wav", "b.wav" }, defaults));
    EXPECT_EQ (fxp::defaults(), defaults.engine.params);
    cpu_set_t allowed;
    // Asks the system as usableCores() does, so the test holds under taskset too; the number of
    // cores in the machine would not.
    ASSERT_EQ (0, sched_getaffinity (0, sizeof allowed, &allowed));
    EXPECT_EQ (CPU_COUNT (&allowed), defaults.jobs);   // the cores it may use, as under taskset or Slurm

    denoise::ToolOptions batch;
    // The folder "dir" stays as typed: the parser does not look into it. "n.wav:1.5:4" is split
    // only as long as no file of that full name exists in the working directory.
    ASSERT_EQ (juce::String(), parsed ({ "-o", "out", "a.wav", "dir", "--jobs", "3", "--learn-from", "n.wav:1.5:4",
                                         "--save-profile", "p.txt", "--skip-existing" },
                                       batch));
    EXPECT_EQ (juce::StringArray ({ "a.wav", "dir" }), batch.inputs);
    EXPECT_EQ (3, batch.jobs);
    EXPECT_EQ (juce::String ("n.wav"), batch.learnFrom);
    EXPECT_EQ (1.5, batch.learnFromStretch.from);
    EXPECT_EQ (4.0, batch.learnFromStretch.to);
}

// The Lite edition is the full engine with its other settings held at their defaults: at those the tools agree.
TEST (Options, AtTheLitesSettingsBothToolsWriteTheSameFile)
{
    Folder dir;
    save (dir / "in.wav", noise (2, 30000, 44100.0, 3u));
    const juce::String lite = juce::String (DENOISE_LITE_PATH).quoted ('\'');
    // The same text goes to both tools, first with no options and then with two. It begins with a
    // blank because it is glued to the file name in the command.
    for (const juce::String settings : { "", " --reduction 20 --sensitivity -2" })
    {
        // With && a failure of the full tool is the status of the whole line; after a ";" the
        // second tool's would replace it.
        const auto run = shell ("\"$TOOL\" in.wav full.wav" + settings + " && " + lite + " in.wav lite.wav" + settings, dir.dir);
        ASSERT_EQ (0, run.code) << run.out;
        EXPECT_TRUE (contents (dir / "full.wav") == contents (dir / "lite.wav")) << settings;
    }
}

// From a shell: the message, the usage after it, and status 2 for a bad command line.
TEST (Options, ABadCommandLineEndsWithStatusTwoBeforeAnyFileIsTouched)
{
    Folder dir;
    save (dir / "in.wav", noise (1, 4800, 48000.0, 1u));
    // The input is a real sound, so that only the bad --tilt can be the reason for the missing
    // output.
    const auto run = tool ({ "in.wav", "out.wav", "--tilt", "200" }, dir.dir);
    EXPECT_EQ (2, run.code);
    EXPECT_TRUE (run.out.startsWith ("denoise: --tilt needs a percentage from -100 to 100\nusage: denoise IN OUT")) << run.out;
    EXPECT_FALSE ((dir / "out.wav").exists());

    // parseOptions lets this line pass, as it never looks at the output's extension; the name is
    // refused after it, still with status 2.
    const auto ogg = tool ({ "in.wav", "out.ogg" }, dir.dir);
    EXPECT_EQ (2, ogg.code);
    EXPECT_TRUE (ogg.out.contains ("asks for Ogg, which this tool does not write; name it .wav, .flac, .aif or .aiff")) << ogg.out;

    // No files are given: parseOptions returns before it counts them when --version is set.
    // Comparing the whole output shows that nothing else is printed.
    const auto version = tool ({ "--version" }, dir.dir);
    EXPECT_EQ (juce::String ("denoise " DENOISE_VERSION "\n"), version.out);
}

} // namespace
