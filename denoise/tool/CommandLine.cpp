/*
 * Turns typed text and file names into checked values, runs a render from an opened reader to an
 * opened writer, and words the outcome. In a render, blocks are pulled from the reader and pushed
 * to the writer through two callbacks, and the output is committed only once both sides have
 * succeeded. The caller opens reader and writer beforehand, as nothing here does.
 */
#include "CommandLine.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace denoise
{

bool parseNumber (const juce::String& text, double low, double high, double& value)
{
    // The character filter runs before strtod because strtod alone would also take "inf", "nan"
    // and hexadecimal such as "0x10".
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;
    char* end = nullptr;
    value = std::strtod (trimmed.toRawUTF8(), &end);
    // The whole text must be consumed: "1e" stops at the "e" and is refused, while "1e999"
    // overflows to infinity and fails the finite test. value may already be overwritten when the
    // result is false.
    return end != nullptr && *end == '\0' && std::isfinite (value) && value >= low && value <= high;
}

juce::String unwritableFormatNamed (const juce::String& name, bool flacWritten)
{
    static const std::pair<const char*, const char*> others[] {
        { "flac", "FLAC" }, { "mp3", "MP3" }, { "mp2", "MP2" }, { "ogg", "Ogg" }, { "oga", "Ogg" }, { "opus", "Opus" },
        { "m4a", "MPEG-4 audio" }, { "mp4", "MPEG-4" }, { "aac", "AAC" }, { "wma", "Windows Media" }, { "wv", "WavPack" },
        { "ape", "Monkey's Audio" }, { "caf", "Core Audio" }, { "au", "Sun audio" }, { "snd", "Sun audio" },
        { "w64", "Wave64" }, { "mka", "Matroska" }, { "webm", "WebM" }, { "alac", "ALAC" }, { "amr", "AMR" },
        { "voc", "Creative voice" }, { "raw", "raw samples" }, { "pcm", "raw samples" }, { "dsf", "DSD" },
    };
    // The slash makes the name an absolute path, as juce::File expects. "take.MP3" gives ".MP3",
    // then "mp3"; a name without an extension gives an empty string, which matches no entry.
    const auto extension = juce::File::createFileWithoutCheckingPath ("/" + name).getFileExtension().substring (1).toLowerCase();
    // Must come before the table search, since the table lists flac too.
    if (flacWritten && extension == "flac")
        return {};
    for (const auto& [ext, format] : others)
        if (extension == ext)
            return format;
    return {};
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    // Equal paths were settled above even if no such file exists. Here the file system is asked,
    // and with an error code instead of an exception, so a path that cannot be looked up counts as
    // different.
    std::error_code ec;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), ec) && ! ec;
}

bool isStandardStream (const juce::String& name)
{
    return name == "-";
}

namespace
{
template <typename Settings>
bool renderFileWith (SoundFileReader& reader, AtomicSoundWriter& writer, const Settings& settings, RenderSummary& summary,
                     const juce::String& inName, juce::String& error, const std::function<void (double)>& progress)
{
    const auto& fmt = reader.format();
    // render reports one bool for both directions, so the read callback records its own failure
    // here; that is how the reason can name the input rather than the writer.
    bool readFailed = false;
    const bool rendered = render (
        fmt.channels, fmt.length, fmt.sampleRate, settings, summary,
        [&] (juce::AudioBuffer<float>& into, int64_t start, int count)
        { return ! (readFailed = ! reader.read (into, start, count)); },
        [&] (const juce::AudioBuffer<float>& from, int start, int count) { return writer.write (from, start, count); },
        progress);
    if (readFailed)
        error = "cannot read the audio of " + inName;
    else if (! rendered)
        error = writer.failure();
    // The short circuit keeps commit from running after a failed read or render, so an existing
    // target is left alone then. commit fills error itself.
    return ! readFailed && rendered && writer.commit (error);
}
} // namespace

bool renderFile (SoundFileReader& reader, AtomicSoundWriter& writer, const RenderSettings& settings, RenderSummary& summary,
                 const juce::String& inName, juce::String& error, const std::function<void (double)>& progress)
{
    return renderFileWith (reader, writer, settings, summary, inName, error, progress);
}

bool renderFile (SoundFileReader& reader, AtomicSoundWriter& writer, const EngineSettings& settings, RenderSummary& summary,
                 const juce::String& inName, juce::String& error, const std::function<void (double)>& progress)
{
    return renderFileWith (reader, writer, settings, summary, inName, error, progress);
}

juce::String describeRender (const SoundFormat& fmt, const RenderSummary& summary)
{
    // For example, 480000 samples at 48000 Hz are 10 s; with 0.5 s of processor time that reads
    // "20x real time".
    const double seconds = (double) fmt.length / fmt.sampleRate;
    const auto reduction = summary.hasReduction
        ? juce::String::formatted ("reduction mean %.1f dB, largest %.1f dB", summary.meanReduction, summary.maxReduction)
        : juce::String ("no reduction reported");
    const auto speed = summary.cpuSeconds > 0 ? juce::String::formatted ("%.0fx real time", seconds / summary.cpuSeconds)
                                              : juce::String ("real time factor not measurable");
    return juce::String::formatted ("%.2f s %s at %.0f Hz, ", seconds, fmt.channels == 1 ? "mono" : "stereo", fmt.sampleRate)
           + reduction + ", " + speed;
}

// Decided once: with standard error redirected, show and finish print nothing, so no carriage
// returns end up in a log.
ProgressBar::ProgressBar() : onTerminal (isatty (STDERR_FILENO) != 0) {}

void ProgressBar::show (double fraction, const juce::String& after)
{
    if (! onTerminal)
        return;
    // Adding 0.5 rounds to the nearest: 0.256 fills 10 of the 40 places and shows 26%. fraction
    // has to stay within 0 ... 1, or the dots would get a negative count.
    const int width = 40, filled = (int) (fraction * width + 0.5);
    const auto line = juce::String::formatted ("\r  [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                                               juce::String::repeatedString (".", width - filled).toRawUTF8(),
                                               (int) (fraction * 100 + 0.5))
                      + after;
    // A shorter line than the last one clears what is left of it.
    const int length = line.length();
    std::fputs ((line + juce::String::repeatedString (" ", juce::jmax (0, widest - length))).toRawUTF8(), stderr);
    // Keeps the longest line so far, so after 70 characters a line of 55 is padded with 15 spaces.
    widest = juce::jmax (widest, length);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // Overwrites the bar with at least 60 blanks and returns to the first column, so the next
    // message starts on an empty line.
    if (onTerminal)
        std::fprintf (stderr, "\r%*s\r", juce::jmax (60, widest), "");
}

} // namespace denoise
