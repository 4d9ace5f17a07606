#pragma once

#include "AudioFiles.h"
#include "Options.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace denoise
{

/** One input and the output it goes to; "-" for a standard stream. */
struct FileJob
{
    juce::String input, output;
};

/** How one file went. */
struct FileResult
{
    enum Outcome { denoised, skipped, failed } outcome = failed;
    juce::String error;           // for failed: the reason in one line, naming the file
    bool opened = false;          // the input was opened and its format read
    SoundFormat format;           // the input's, once opened
    RenderSummary summary;

    double seconds() const { return (double) format.length / format.sampleRate; }
};

/** The jobs of a batch: every input file, and every sound file below an input folder, with its output in the
    folder under the same name (the path below an input folder kept; Ogg Vorbis and MP3 as .wav). On failure
    returns false and the reason. */
bool batchJobs (const ToolOptions& options, std::vector<FileJob>& jobs, juce::String& error);

/** Denoises one file as the options ask (the settings hold the profile when it is shared); progress gets
    the done fraction 0 ... 1 now and then. Never throws. */
FileResult denoiseFile (const FileJob& job, const ToolOptions& options, const EngineSettings& settings,
                        const std::function<void (double)>& progress);

/** One JSON line (no line break) for a file's result: input, output, seconds, rate, channels, mean and largest
    reduction, real-time factor, outcome (and error). */
juce::String jsonLine (const FileJob& job, const FileResult& result);

/** Learns a noise profile as --learn-from asks, or reads --profile's file, into settings.profile. */
bool sharedProfile (const ToolOptions& options, EngineSettings& settings, juce::String& error);

/** Writes a profile text to a file, atomically. */
bool writeProfile (const juce::File& file, const juce::String& text, juce::String& error);

} // namespace denoise
