#pragma once

#include "AudioFiles.h"
#include "Render.h"

#include <juce_core/juce_core.h>

namespace denoise
{

/** A number written in full (digits, a point, a sign, an exponent), finite and within low ... high. */
bool parseNumber (const juce::String& text, double low, double high, double& value);

/** The format an output name's extension names when it is one the tool does not write (FLAC is written when
    flacWritten), else empty. */
juce::String unwritableFormatNamed (const juce::String& name, bool flacWritten);

/** The same file, under whatever names (links, "..", another path). */
bool sameFile (const juce::File& a, const juce::File& b);

/** "-", which stands for standard input or output. */
bool isStandardStream (const juce::String& name);

/** Denoises an open input into an open output with the Lite's or the full reducer's settings, and puts the
    output in place. On failure returns false and the reason in one line; `inName` names the input in it. */
bool renderFile (SoundFileReader& reader, AtomicSoundWriter& writer, const RenderSettings& settings, RenderSummary& summary,
                 const juce::String& inName, juce::String& error, const std::function<void (double)>& progress);
bool renderFile (SoundFileReader& reader, AtomicSoundWriter& writer, const EngineSettings& settings, RenderSummary& summary,
                 const juce::String& inName, juce::String& error, const std::function<void (double)>& progress);

/** The closing words for a denoised sound: length, layout and rate, the reduction and the speed. */
juce::String describeRender (const SoundFormat& format, const RenderSummary& summary);

/** The progress line on standard error, when it is a terminal: a bar, the percentage and a few words. */
class ProgressBar
{
public:
    ProgressBar();

    /** fraction 0 ... 1; after is printed behind the percentage. */
    void show (double fraction, const juce::String& after = {});
    void operator() (double fraction) { show (fraction); }
    void finish();
    bool shown() const noexcept { return onTerminal; }

private:
    bool onTerminal;
    int widest = 0;
};

} // namespace denoise
