// denoise-lite: runs the product's sound path offline over a sound file, or writes the built-in demo.

#include "AudioFiles.h"
#include "CommandLine.h"
#include "Demo.h"
#include "Render.h"
#include "SignalCleanup.h"

#include <Product.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>

namespace
{

// The product's own description of a control: its range and default are the host's.
const orvel::ParamSpec& productParam (const char* id)
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // references.
    static const auto config = denoise::describeProduct();
    for (const auto& spec : config.params)
        if (spec.id == id)
            return spec;
    // An unknown id stops a debug build; otherwise the first parameter stands in, which needs a
    // list that is not empty.
    jassertfalse;
    return config.params.front();
}

juce::String number (float value)
{
    return juce::String (value);
}

juce::String rangeText (const orvel::ParamSpec& spec)
{
    return number (spec.min) + " ... " + number (spec.max) + " " + spec.unit;
}

// Ranges and defaults come from the product's parameters, the same limits parse() enforces, so the
// text follows when they change. "--sensitivity" is the parameter "threshold".
juce::String usage()
{
    const auto& reduction = productParam ("reduction");
    const auto& sensitivity = productParam ("threshold");
    return "usage: denoise-lite IN OUT [--reduction DB] [--sensitivity DB] [--bypass] [--block N] [--float]\n"
           "       denoise-lite --demo OUT [--float]\n"
           "Reduces broadband noise in a WAV or AIFF file (mono or stereo) with the plug-in's own processing.\n"
           "IN or OUT '-' reads WAV or AIFF from standard input, writes WAV to standard output.\n"
           "Options take their value as --name value or --name=value.\n"
           "  --reduction DB     deepest cut, " + rangeText (reduction) + " (default " + number (reduction.def) + ")\n"
           "  --sensitivity DB   how far above the noise a sound must stand, " + rangeText (sensitivity)
               + " (default " + number (sensitivity.def) + ")\n"
           "  --bypass           pass the sound through (aligned, same length)\n"
           "  --block N          samples per processing block, 1 ... 65536 (default 512)\n"
           "  --float            write 32-bit float WAV instead of the input's bit depth\n"
           "  --demo OUT         write the built-in noisy demo (bells in tape hiss, 12 s, 48 kHz stereo)\n"
           "  --version          print the version\n";
}

// With --demo, `in` stays empty. Either name may be "-", so test with isStandardStream() before
// treating it as a path.
struct Options
{
    juce::String in, out;
    bool demo = false, asFloat = false;
    denoise::RenderSettings settings;
};

// Returns the exit code so that a caller can report and leave in one statement: 1 when the work
// fails, 2 when the command line is at fault.
int fail (const juce::String& message, int code = 1)
{
    std::fprintf (stderr, "denoise-lite: %s\n", message.toRawUTF8());
    return code;
}

// Returns an empty text when the arguments are good, else the reason.
juce::String parse (const juce::StringArray& args, Options& o)
{
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        // "--name=value" is "--name value" in one word.
        const bool joined = args[i].startsWith ("--") && args[i].containsChar ('=');
        // Splits at the first '=' only, and only in words that begin with "--", so a file called
        // a=b.wav stays a file name.
        const auto a = joined ? args[i].upToFirstOccurrenceOf ("=", false, false) : args[i];
        // Takes the number from the joined word or from the next one. Stepping `i` consumes that
        // next word, so in "--reduction -12" the loop never sees "-12" as an option. When no word
        // follows, it fails without stepping.
        auto value = [&] (double low, double high, double& v) -> bool
        {
            if (joined)
                return denoise::parseNumber (args[i].fromFirstOccurrenceOf ("=", false, false), low, high, v);
            return i + 1 < args.size() && denoise::parseNumber (args[++i], low, high, v);
        };
        double v = 0;
        // Without this, "--bypass=0" would turn the bypass on.
        if (joined && (a == "--demo" || a == "--bypass" || a == "--float"))
            return a + " takes no value";
        if (a == "--demo")
            o.demo = true;
        else if (a == "--bypass")
            o.settings.bypass = true;
        else if (a == "--float")
            o.asFloat = true;
        else if (a == "--reduction" || a == "--sensitivity")
        {
            // The limits are the product's own, looked up by its parameter id rather than by the
            // option's name.
            const auto& spec = productParam (a == "--reduction" ? "reduction" : "threshold");
            if (! value (spec.min, spec.max, v))
                return a + " needs a number of dB from " + number (spec.min) + " to " + number (spec.max);
            (a == "--reduction" ? o.settings.reduction : o.settings.sensitivity) = (float) v;
        }
        else if (a == "--block")
        {
            // The range is checked first, then 512.5 is turned down because its floor is 512.
            if (! value (1, 65536, v) || v != std::floor (v))
                return "--block needs a whole number of samples from 1 to 65536";
            o.settings.block = (int) v;
        }
        else if (a.startsWith ("-") && a.length() > 1)
            return "unknown option " + a;
        else
            positional.add (a);
    }

    // Decided after the loop, so --demo may stand before or after the file name.
    if (o.demo)
    {
        if (positional.size() != 1)
            return "--demo takes exactly one output file";
        o.out = positional[0];
        return {};
    }
    // A lone "-" counts as a name here, because the option test above wants more than one
    // character.
    if (positional.size() != 2)
        return "expected an input and an output file";
    o.in = positional[0];
    o.out = positional[1];
    return {};
}

using denoise::isStandardStream;

// For "-", `out` is merely a path made from that text and is not used.
bool openOutput (denoise::AtomicSoundWriter& writer, const Options& o, const juce::File& out,
                 const denoise::SoundFormat& fmt, juce::String& error)
{
    return isStandardStream (o.out) ? writer.openStandardOutput (fmt, error) : writer.open (out, fmt, error);
}

/** What the output is called in the closing line; the line goes to stderr when the sound fills stdout. */
juce::String outputName (const Options& o, const juce::File& out)
{
    return isStandardStream (o.out) ? juce::String ("standard output") : out.getFullPathName();
}

void report (const Options& o, const juce::String& line)
{
    std::fprintf (isStandardStream (o.out) ? stderr : stdout, "denoise-lite: %s\n", line.toRawUTF8());
}

// Opens, writes, then commits; a failure at any step returns 1 before the closing line, so that
// line appears only after a successful commit.
int writeDemo (const Options& o, const juce::File& out)
{
    const double rate = 48000.0;
    const auto audio = denoise::bellsInHiss (rate);
    denoise::SoundFormat fmt;
    fmt.sampleRate = rate;
    // Channels and length are taken from the finished buffer, so the format given at opening
    // matches what is written.
    fmt.channels = audio.getNumChannels();
    fmt.length = audio.getNumSamples();
    fmt.bitsPerSample = o.asFloat ? 32 : 24;
    fmt.aiff = ! isStandardStream (o.out) && denoise::isAiffName (out);
    denoise::AtomicSoundWriter writer;
    juce::String error;
    if (! openOutput (writer, o, out, fmt, error))
        return fail (error);
    if (! writer.write (audio, 0, audio.getNumSamples()))
        return fail (writer.failure());
    if (! writer.commit (error))
        return fail (error);
    report (o, juce::String::formatted ("wrote the demo, %.1f s of bells in tape hiss, stereo at 48000 Hz, to ",
                                        audio.getNumSamples() / rate) + outputName (o, out));
    return 0;
}

// The output keeps the input's sample format unless --float or the output's extension asks otherwise.
juce::String outputFormat (const Options& o, const juce::File& out, denoise::SoundFormat& fmt)
{
    if (o.asFloat)
        fmt.bitsPerSample = 32;
    // A name that is neither WAV nor AIFF leaves the input's container as it was.
    if (isStandardStream (o.out) || out.hasFileExtension ("wav"))
        fmt.aiff = false;
    else if (denoise::isAiffName (out))
        fmt.aiff = true;
    // Must follow the choice of container. A 32-bit WAV going to out.aif is written at 24 bits,
    // but an explicit --float is refused rather than quietly lowered.
    if (fmt.aiff && fmt.bitsPerSample == 32)
    {
        if (o.asFloat)
            return "--float needs a WAV output";
        fmt.bitsPerSample = 24;
    }
    return {};
}

int denoiseFile (const Options& o, const juce::File& in, const juce::File& out)
{
    // Compared only when both are real files, and before either is opened, so the input cannot be
    // overwritten while it is being read.
    if (! isStandardStream (o.in) && ! isStandardStream (o.out) && denoise::sameFile (in, out))
        return fail ("the output must not be the input file");

    denoise::SoundFileReader reader;
    juce::String error;
    if (! (isStandardStream (o.in) ? reader.openStandardInput (error) : reader.open (in, error)))
        return fail (error);
    auto fmt = reader.format();
    // Settled before the output is opened, so a refused combination does not touch it.
    if (const auto problem = outputFormat (o, out, fmt); problem.isNotEmpty())
        return fail (problem);

    denoise::AtomicSoundWriter writer;
    if (! openOutput (writer, o, out, fmt, error))
        return fail (error);

    denoise::ProgressBar bar;
    denoise::RenderSummary summary;
    const auto inName = isStandardStream (o.in) ? juce::String ("standard input") : in.getFileName();
    const bool done = denoise::renderFile (reader, writer, o.settings, summary, inName, error, [&bar] (double fraction) { bar (fraction); });
    // Finishes the bar on success and failure alike, before the error or the closing line is
    // printed.
    bar.finish();
    if (! done)
        return fail (error);
    report (o, denoise::describeRender (fmt, summary) + " -> " + outputName (o, out));
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    // Comes first, so that it is in place before any output is opened.
    denoise::removeTemporaryFileOnSignals();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Looked for among all the words before parsing, so help appears even when other arguments are
    // wrong; it also wins over --version.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::fputs (usage().toRawUTF8(), stdout);
        return 0;
    }
    if (args.contains ("--version"))
    {
        // The macro has to be a string literal, as it is joined to the text before it.
        std::puts ("denoise-lite " DENOISE_LITE_VERSION);
        return 0;
    }

    Options o;
    if (const auto problem = parse (args, o); problem.isNotEmpty())
    {
        // The code is returned below instead of here, because the usage text follows the reason on
        // stderr.
        fail (problem, 2);
        std::fputs (usage().toRawUTF8(), stderr);
        return 2;
    }

    if (const auto other = denoise::unwritableFormatNamed (o.out, false); other.isNotEmpty())
        return fail ("the output name " + o.out.quoted() + " asks for " + other
                     + ", which this tool does not write; name it .wav, .aif or .aiff", 2);

    // The processor's parameter tree and timers need JUCE's message manager; no display is opened.
    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile() resolves a relative name against this folder and takes an absolute path as it
    // is.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto out = cwd.getChildFile (o.out);
    if (! isStandardStream (o.out) && out.isDirectory())
        return fail ("the output " + out.getFullPathName().quoted() + " is a folder");
    // Both calls finish, and their readers and writers are destroyed, while the JUCE initialiser
    // above is still alive. The input path is built only without --demo, when `in` has been set.
    return o.demo ? writeDemo (o, out) : denoiseFile (o, cwd.getChildFile (o.in), out);
}
