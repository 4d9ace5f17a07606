#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel
{

/** What the host's song is doing during one audio block. */
struct HostInfo
{
    double bpm = 120.0;          // beats per minute; stays 120 when the host gives no usable tempo
    bool hasBpm = false;
    bool playing = false;
    bool hasPosition = false;
    double ppq = 0.0;            // quarter notes at the block's first sample, when hasPosition
    int timeSigNumerator = 4;    // 1 ... 64
    int timeSigDenominator = 4;  // 1, 2, 4, 8, 16 or 32
};

/** The sound-making part of a plug-in. The shell owns one and calls it from the audio thread
    (process, setSidechain, processMidi) and the message thread (idle, report, message, latencySamples);
    prepare, latencyHint, tailSeconds and the state calls may come from either.

    Every call that carries settings gets a parameter block: one plain value per parameter of the
    description, in description order (a number in its unit, a choice's index, a toggle's 0 or 1).
    The pointer is only valid during the call. */
class Engine
{
public:
    virtual ~Engine() = default;

    virtual void prepare (double sampleRate, int maxBlockSize, int numChannels) = 0;
    virtual void process (juce::AudioBuffer<float>& io, const float* params, const HostInfo& host) = 0;
    virtual double tailSeconds (const float* params) const { juce::ignoreUnused (params); return 0.0; }
    virtual int latencySamples() const = 0;
    virtual int latencyHint (const float* params) = 0;
    virtual void idle (const float* params) { juce::ignoreUnused (params); }
    virtual void report (juce::DynamicObject& data) = 0;
    virtual void setSidechain (const float* left, const float* right) = 0;
    virtual void message (const juce::var& msg) = 0;
    virtual juce::String saveState() { return {}; }
    virtual void processMidi (juce::MidiBuffer& midi, int numSamples, const float* params, const HostInfo& host)
    {
        juce::ignoreUnused (midi, numSamples, params, host);
    }
    virtual void restoreState (const juce::String& text) { juce::ignoreUnused (text); }
};

} // namespace orvel
