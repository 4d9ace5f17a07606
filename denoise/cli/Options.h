#pragma once

#include "Render.h"

#include <juce_core/juce_core.h>

namespace denoise
{

/** A stretch of a sound, in seconds from its start. */
struct Stretch
{
    double from = 0.0, to = 0.0;
    bool given = false;
};

/** What the command line of the full edition's tool asks for. */
struct ToolOptions
{
    juce::StringArray inputs;     // files, folders, or "-" (one file only)
    juce::String output;          // the output file of a single input, or "-"
    juce::String outputFolder;    // -o: every input into this folder, under its own name
    EngineSettings engine;        // the ten settings, listen, the block size
    bool asFloat = false;
    Stretch learn;                // --learn: each input's own noise stretch
    juce::String learnFrom;       // --learn-from: one file to learn from for all
    Stretch learnFromStretch;     // its stretch (none: the whole file)
    juce::String saveProfile, profile;
    int jobs = 1;                 // files at a time
    bool skipExisting = false;
    juce::String json;            // the file the JSON lines are appended to
    bool help = false, version = false;

    /** Many files into a folder, rather than one file into one file. */
    bool batch() const { return outputFolder.isNotEmpty(); }
    /** A profile comes from --learn, --learn-from or --profile. */
    bool profiled() const { return learn.given || learnFrom.isNotEmpty() || profile.isNotEmpty(); }
};

/** Reads the arguments (without the program's name) into `options`, whose jobs start at the number of cores.
    Returns an empty text when they are good, else the reason in one line. */
juce::String parseOptions (const juce::StringArray& args, ToolOptions& options);

/** The options and what they do, from the settings' own ranges and defaults. */
juce::String usageText();

} // namespace denoise
