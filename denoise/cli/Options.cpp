/*
 * Turns the tool's argument words into a ToolOptions and writes its help text. Two tables tie
 * option names to settings, and parsing and help both take ranges, choice names and defaults from
 * the settings' own specs, so the two stay in step. parseOptions goes over the words once, storing
 * values as it meets them and ending at the first bad one; rules about several options or the
 * number of files wait until after that loop. A refused command line leaves the ToolOptions partly
 * filled, so look at the returned text first.
 */
#include "Options.h"
#include "CommandLine.h"

#include <Settings.h>

#include <cmath>
#include <sched.h>
#include <thread>

namespace denoise
{

namespace
{

/** A number setting and its option. */
struct NumberOption
{
    const char* name;
    fxp::Setting setting;
    const char* unitWords;   // how the message names the value
    const char* help;
};

// The order of the help text.
const NumberOption numberOptions[] {
    { "--reduction", fxp::REDUCTION, "a number of dB", "deepest cut" },
    { "--sensitivity", fxp::THRESHOLD, "a number of dB", "how far above the noise a sound must stand" },
    { "--smoothing", fxp::SMOOTHING, "a percentage", "steadying of the gains in time and frequency" },
    { "--release", fxp::RELEASE, "a number of ms", "how fast an opened gain closes again" },
    { "--tilt", fxp::TILT, "a percentage", "share of the reduction taken at the top (+) or bottom (-)" },
    { "--mix", fxp::MIX, "a percentage", "processed against untouched sound" },
    { "--output", fxp::OUT, "a number of dB", "output gain" },
};

/** A choice setting and its option; the values are the choices' names in lower case. */
struct ChoiceOption
{
    const char* name;
    fxp::Setting setting;
    const char* help;
};

// No ranges here: a word's position among the setting's choices is the value stored, so the order
// of the choices in the spec decides the numbers.
const ChoiceOption choiceOptions[] {
    { "--noise", fxp::MODE, "the noise: a learned profile, or tracked all the time" },
    { "--quality", fxp::QUALITY, "window length: shorter reacts faster, longer resolves finer" },
};

const orvel::ParamSpec& spec (fxp::Setting setting)
{
    // Static because a reference into the list is returned; a plain local would be gone by then.
    // The index holds only while fxp::list() is in the order of the Setting values.
    static const auto specs = fxp::list();
    return specs[(size_t) setting];
}

juce::String number (float value)
{
    return juce::String (value);
}

juce::StringArray choiceWords (fxp::Setting setting)
{
    juce::StringArray words;
    for (const auto& c : spec (setting).choices)
        words.add (c.toLowerCase());
    return words;
}

juce::String alternatives (const juce::StringArray& words)
{
    // With one word or none there is nothing to put "or" between, and joining gives that word or
    // an empty text. Otherwise fast, balanced, fine becomes "fast, balanced or fine".
    if (words.size() < 2)
        return words.joinIntoString ("");
    juce::StringArray first (words);
    first.removeRange (words.size() - 1, 1);
    return first.joinIntoString (", ") + " or " + words[words.size() - 1];
}

bool parseStretch (const juce::String& text, Stretch& stretch)
{
    if (! text.containsChar (':'))
        return false;
    // Both ends go into locals, and `stretch` is set only when all is well. "2:1" holds two good
    // numbers and fails on to <= from, which refuses "1:1" too; the lower bound of 0 refuses
    // "-1:1".
    double from = 0.0, to = 0.0;
    const double most = 1e9;
    if (! parseNumber (text.upToFirstOccurrenceOf (":", false, false), 0.0, most, from)
        || ! parseNumber (text.fromFirstOccurrenceOf (":", false, false), 0.0, most, to) || to <= from)
        return false;
    stretch = { from, to, true };
    return true;
}

/** FILE or FILE:START:END; a name that exists as it is stays whole, even with colons in it. */
bool parseLearnFrom (const juce::String& text, juce::String& file, Stretch& stretch)
{
    // Cleared first, so that a later --learn-from without a stretch does not keep an earlier
    // one's.
    stretch = {};
    file = text;
    if (text.isEmpty())
        return false;
    // The last two colons mark the stretch. In "n.wav:1.5:4" last is 9 and middle is 5, so the
    // file is "n.wav" and "1.5:4" goes to parseStretch. With fewer than two colons, or nothing
    // before the middle one, the whole text is the file's name.
    const auto last = text.lastIndexOfChar (':');
    const auto middle = last > 0 ? text.substring (0, last).lastIndexOfChar (':') : -1;
    if (middle <= 0 || juce::File::getCurrentWorkingDirectory().getChildFile (text).exists())
        return true;
    if (! parseStretch (text.substring (middle + 1), stretch))
        return false;
    file = text.substring (0, middle);
    return true;
}

const char* stretchNeeds = "START:END in seconds, START before END";

/** The cores this process may run on: those its affinity allows (taskset, a Slurm allocation), not the machine's. */
int usableCores()
{
    cpu_set_t set;
    // The call can fail, as when the kernel's mask is larger than a cpu_set_t.
    // hardware_concurrency() may answer 0 for unknown, hence the floor of 1.
    if (sched_getaffinity (0, sizeof set, &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

} // namespace

juce::String parseOptions (const juce::StringArray& args, ToolOptions& o)
{
    // Set before the loop so that --jobs replaces it.
    o.jobs = usableCores();
    juce::StringArray positional;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        // A lone "-" is a file, the standard input or output, and not an option. After "--" every
        // word is a file, whatever it begins with.
        if (optionsEnded || args[i] == "-" || ! args[i].startsWith ("-"))
        {
            positional.add (args[i]);
            continue;
        }
        if (args[i] == "--")
        {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is "--name value" in one word.
        const bool joined = args[i].startsWith ("--") && args[i].containsChar ('=');
        // Only names with two dashes are split, so "-o=out" stays one word and ends as an unknown
        // option. `a` is a copy and still holds the name after text() has moved i on.
        const auto a = joined ? args[i].upToFirstOccurrenceOf ("=", false, false) : args[i];
        bool missing = false;
        // Fetches the option's value and moves i past it when it is the next word, so call it just
        // once per option. The next word is taken even if it begins with a dash, as "--output -6"
        // needs. At the end of the list it gives an empty text and sets `missing`.
        auto text = [&]() -> juce::String
        {
            if (joined)
                return args[i].fromFirstOccurrenceOf ("=", false, false);
            missing = i + 1 >= args.size();
            return missing ? juce::String() : args[++i];
        };

        const juce::StringArray flags { "--bypass", "--float", "--listen", "--skip-existing", "--help", "-h", "--version" };
        if (flags.contains (a))
        {
            if (joined)
                return a + " takes no value";
            if (a == "--bypass")
                o.engine.params[fxp::BYPASS] = 1.0f;
            else if (a == "--float")
                o.asFloat = true;
            else if (a == "--listen")
                o.engine.listen = true;
            else if (a == "--skip-existing")
                o.skipExisting = true;
            else if (a == "--version")
                o.version = true;
            else
                o.help = true;
            continue;
        }

        bool known = false;
        // text() is reached only in the branch of the matching name, so the value is consumed
        // once. The names in the two tables differ, so the loops can run on after a match.
        for (const auto& option : numberOptions)
            if (a == option.name)
            {
                const auto& s = spec (option.setting);
                double v = 0.0;
                if (! parseNumber (text(), s.min, s.max, v))
                    return a + " needs " + option.unitWords + " from " + number (s.min) + " to " + number (s.max);
                o.engine.params[(size_t) option.setting] = (float) v;
                known = true;
            }
        for (const auto& option : choiceOptions)
            if (a == option.name)
            {
                const auto words = choiceWords (option.setting);
                // Case and outer blanks do not count: "Adaptive" gives index 1, stored as 1.0f. An
                // unknown or missing word gives -1.
                const int index = words.indexOf (text().trim().toLowerCase());
                if (index < 0)
                    return a + " needs " + alternatives (words);
                o.engine.params[(size_t) option.setting] = (float) index;
                known = true;
            }
        if (known)
            continue;

        if (a == "--block" || a == "--jobs")
        {
            const double most = a == "--block" ? 65536 : 256;
            double v = 0.0;
            // The range check alone would let 2.5 pass; it differs from its floor, 2, and is
            // refused here.
            if (! parseNumber (text(), 1, most, v) || v != std::floor (v))
                return a + " needs a whole number " + (a == "--block" ? "of samples " : "") + "from 1 to " + number ((float) most);
            (a == "--block" ? o.engine.block : o.jobs) = (int) v;
        }
        else if (a == "--learn")
        {
            if (! parseStretch (text(), o.learn))
                return "--learn needs " + juce::String (stretchNeeds);
        }
        else if (a == "--learn-from")
        {
            if (! parseLearnFrom (text(), o.learnFrom, o.learnFromStretch))
                return "--learn-from needs FILE or FILE:START:END (" + juce::String (stretchNeeds) + ")";
        }
        else if (a == "-o" || a == "--save-profile" || a == "--profile" || a == "--json")
        {
            const auto value = text();
            if (missing || value.isEmpty())
                return a + " needs " + (a == "-o" ? "a folder" : "a file");
            (a == "-o" ? o.outputFolder : a == "--save-profile" ? o.saveProfile : a == "--profile" ? o.profile : o.json) = value;
        }
        else
            return "unknown option " + a;
    }
    // Help and version need no files, so the checks below are passed over. A bad option anywhere
    // in the line was already reported by the loop.
    if (o.help || o.version)
        return {};

    const int profileSources = (o.learn.given ? 1 : 0) + (o.learnFrom.isNotEmpty() ? 1 : 0) + (o.profile.isNotEmpty() ? 1 : 0);
    if (profileSources > 1)
        return "--learn, --learn-from and --profile each give the noise profile; use one of them";
    // The choice is stored as a float: 0 is learned, 1 adaptive, and 0.5 separates them. The
    // default has to lie below that, or --learn alone would be refused here.
    if (o.profiled() && o.engine.params[fxp::MODE] >= 0.5f)
        return "--noise adaptive does not use a noise profile; leave it out with --learn, --learn-from or --profile";

    if (o.batch())
    {
        if (positional.isEmpty())
            return "-o needs at least one input file or folder";
        if (positional.contains ("-"))
            return "standard input ('-') is one file: give it as IN OUT without -o";
        o.inputs = positional;
    }
    else
    {
        if (positional.size() != 2)
            return "expected an input and an output file, or -o FOLDER and the inputs";
        o.inputs = { positional[0] };
        o.output = positional[1];
    }
    // One profile must result: in a batch --learn learns from each input anew, which gives no
    // single profile to write. A --profile is only read, so it does not count here.
    if (o.saveProfile.isNotEmpty() && ! (o.learnFrom.isNotEmpty() || (o.learn.given && ! o.batch())))
        return "--save-profile needs --learn-from, or --learn with a single input";
    return {};
}

juce::String usageText()
{
    juce::String text =
        "usage: denoise IN OUT [options]          one file\n"
        "       denoise -o FOLDER IN... [options]   many files (or folders of them) into FOLDER, same names\n"
        "Reduces broadband noise in sound files (mono or stereo) with the full noise reducer.\n"
        "Reads WAV (RIFF, RF64), AIFF, FLAC, Ogg Vorbis and MP3; writes WAV, AIFF or FLAC by OUT's extension\n"
        "(in a folder: the input's name, .wav for Ogg Vorbis and MP3). IN or OUT '-' is a WAV on a pipe.\n"
        "Options take their value as --name value or --name=value.\n";
    for (const auto& option : numberOptions)
    {
        const auto& s = spec (option.setting);
        text << "  " << juce::String (option.name).paddedRight (' ', 16) << " " << s.unit.paddedRight (' ', 3) << " "
             << option.help << ", " << number (s.min) << " ... " << number (s.max) << " (default " << number (s.def) << ")\n";
    }
    for (const auto& option : choiceOptions)
    {
        const auto words = choiceWords (option.setting);
        // Padding only lengthens: "--noise learned|adaptive" has 24 characters, more than the 20
        // asked for, so its help begins further right. The default is an index and is shown as its
        // word.
        text << "  " << (juce::String (option.name) + " " + words.joinIntoString ("|")).paddedRight (' ', 20) << " " << option.help
             << " (default " << words[(int) spec (option.setting).def] << ")\n";
    }
    // These lines are plain text: the limits 65536 and 256 repeat those in parseOptions and must
    // change with them, and a new option outside the two tables needs its own line here.
    text << "  --bypass             pass the sound through (aligned, same length)\n"
            "  --listen             write what is taken away instead of the result\n"
            "  --learn START:END    learn the noise from that stretch of each input (seconds, noise alone)\n"
            "  --learn-from FILE[:START:END]  learn the noise once from FILE (or a stretch of it), for every input\n"
            "  --save-profile FILE  write the learned noise profile to FILE\n"
            "  --profile FILE       use a noise profile written by --save-profile\n"
            "                       (without a profile the noise is tracked all the time)\n"
            "  --float              write 32-bit float WAV instead of the input's bit depth\n"
            "  --block N            samples per processing block, 1 ... 65536 (default 512)\n"
            "  -o FOLDER            write every input into FOLDER under its own name\n"
            "  --jobs N             files at a time, 1 ... 256 (default: the cores it may use)\n"
            "  --skip-existing      leave inputs whose output exists (to resume a stopped batch)\n"
            "  --json FILE          append one JSON line per file to FILE\n"
            "  --version            print the version\n"
            "Exit status: 0 when every file was denoised (or skipped), 1 when any failed, 2 for a bad command line.\n";
    return text;
}

} // namespace denoise
