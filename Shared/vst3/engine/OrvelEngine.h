#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel
{

inline constexpr double glideSeconds = 0.02;   // every parameter glide of the family and the bypass crossfade
inline constexpr int idleIntervalMs = 50;      // the shell's timer: Engine::idle runs at this interval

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

/** The sound-making part of a plug-in. The shell owns one and calls it from three places:
    - prepareToPlay, on whichever thread the host prepares from, while audio is stopped: prepare, then
      latencyHint; these may allocate;
    - the audio thread: setSidechain, process and processMidi, which never allocate, wait or throw;
    - the message thread: idle (every idleIntervalMs), report, message and latencySamples, and the host's
      state and tail calls (saveState, restoreState, tailSeconds), which may run while audio does.

    Every call that carries settings gets a parameter block: one plain value per parameter of the
    description, in description order (a number in its unit, a choice's index, a toggle's 0 or 1).
    The pointer is only valid during the call. */
class Engine
{
public:
    virtual ~Engine() = default;

    /** Sizes everything for a rate (Hz), a largest block (samples) and 0 ... 2 channels. Audio stopped. */
    virtual void prepare (double sampleRate, int maxBlockSize, int numChannels) = 0;
    /** Processes io in place (up to two channels, any length up to maxBlockSize). Audio thread. */
    virtual void process (juce::AudioBuffer<float>& io, const float* params, const HostInfo& host) = 0;
    /** Seconds the output rings on after the input stops. Any thread; must not touch audio state. */
    virtual double tailSeconds (const float* params) const { juce::ignoreUnused (params); return 0.0; }
    /** Samples the output lags the input right now. Message thread (and during prepare). */
    virtual int latencySamples() const = 0;
    /** The latency these settings will give, applied from the next block; called after prepare. */
    virtual int latencyHint (const float* params) = 0;
    /** Housekeeping every idleIntervalMs with the current settings. Message thread; may allocate. */
    virtual void idle (const float* params) { juce::ignoreUnused (params); }
    /** Adds the engine's fields to the face's state. Message thread, about thirty times a second. */
    virtual void report (juce::DynamicObject& data) = 0;
    /** Side-chain input for the next process call (null pointers: none). Audio thread. */
    virtual void setSidechain (const float* left, const float* right) = 0;
    /** A message from the face ("orvel" event of type "engine"). Message thread; malformed ones are dropped. */
    virtual void message (const juce::var& msg) = 0;
    /** The engine's own part of the plug-in state, as text. Host's state thread, possibly while audio runs. */
    virtual juce::String saveState() { return {}; }
    /** MIDI in and out for one block. Audio thread. */
    virtual void processMidi (juce::MidiBuffer& midi, int numSamples, const float* params, const HostInfo& host)
    {
        juce::ignoreUnused (midi, numSamples, params, host);
    }
    /** Takes back what saveState wrote (or anything else: a bad text changes nothing). Host's state
        thread, possibly while audio runs. */
    virtual void restoreState (const juce::String& text) { juce::ignoreUnused (text); }
};

} // namespace orvel
