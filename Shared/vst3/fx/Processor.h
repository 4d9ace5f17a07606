#pragma once

#include "../engine/OrvelEngine.h"

#include <atomic>
#include <vector>

namespace orvel::fx
{

/** The frame every effect engine is built on. It implements the engine interface once for all effects:
    settings are copied per block and announced through changed() only when they differ; input is
    cleaned (NaN and below 1e-20 -> 0, clamped to +-64); the host block is cut into sub-blocks of at
    most SUB_BLOCK samples and handed to run() in double precision; a delay-aligned dry line carries
    the cleaned input for mix and bypass; latency changes are made behind a 10 ms fade and a silent
    hold; an output that is NaN or reaches 1e9 silences its sub-block and resets the effect; peaks,
    latency, load and liveness are reported to the face.

    Threads: prepare and latencyHint while audio is stopped; process and setSidechain (and every
    hook they call) on the audio thread; report, message and latencySamples on the message thread.
    Nothing on the audio thread allocates or locks. */
class Processor : public orvel::Engine
{
public:
    static constexpr int SUB_BLOCK = 128;          // samples, the largest piece given to run()
    static constexpr int DRY_LENGTH = 131072;      // samples per channel of the dry line (2^17)
    static constexpr int DRY_MASK = DRY_LENGTH - 1;
    static constexpr int MAX_LATENCY = 126976;     // samples, DRY_LENGTH - 4096
    static constexpr double INPUT_LIMIT = 64.0;    // cleaned samples lie within +-64
    static constexpr double TINY = 1e-20;          // smaller magnitudes read as 0
    static constexpr double OUTPUT_LIMIT = 1e9;    // an output reaching this breaks the sub-block
    static constexpr double GLIDE_SECONDS = orvel::glideSeconds;  // time constant of mix, gain and bypass glides
    static constexpr double FADE_SECONDS = 0.01;   // one full fade of the latency-change gate
    static constexpr double SNAP = 1e-5;           // a glide this close to its target takes it

    /** paramCount: floats per parameter block; mix (percent), out (dB) and bypass (toggle) are the
        positions of those settings in the block, -1 where the effect has none. */
    Processor (int paramCount, int mixIndex, int outIndex, int bypassIndex);
    ~Processor() override;

    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, const float* params, const HostInfo& hostInfo) override;
    int latencySamples() const override;
    int latencyHint (const float* params) override;
    void report (juce::DynamicObject& data) override;
    void setSidechain (const float* left, const float* right) override;
    void message (const juce::var& msg) override;

protected:
    /** Build state that depends on fs; called by prepare. */
    virtual void start() {}
    /** Clear the running state; called by prepare, after a latency change, after a broken sub-block. */
    virtual void reset() {}
    /** Delay in samples the effect needs for the current settings; asked once per sub-block. */
    virtual int latencyFor() { return 0; }
    /** settings differ from the last announced block (always after prepare and on latencyHint). */
    virtual void changed() {}
    /** Process n (1 ... SUB_BLOCK) samples in place; right holds a copy of left for a mono host. */
    virtual void run (double* left, double* right, int n) = 0;
    /** Add the effect's own fields to the report (message thread). */
    virtual void extra (juce::DynamicObject& data) { juce::ignoreUnused (data); }
    /** The finished output of a sub-block (right == left for a mono host). */
    virtual void after (const float* left, const float* right, int n) { juce::ignoreUnused (left, right, n); }
    /** A {"type": "set", "k", "v"} message from the face. */
    virtual void faceSetting (const juce::String& key, const juce::var& value) { juce::ignoreUnused (key, value); }
    /** Any other message from the face. */
    virtual void other (const juce::var& msg) { juce::ignoreUnused (msg); }

    const int paramCount;
    const int mixIndex, outIndex, bypassIndex;
    double mixOverride = -1.0;       // percent used instead of the mix setting when >= 0

    double fs = 48000.0;             // Hz
    const float* settings = nullptr; // paramCount values of the block being processed
    HostInfo host;                   // this block's host record; ppq advances per sub-block
    double dryL[SUB_BLOCK] {}, dryR[SUB_BLOCK] {};    // cleaned input delayed by the current latency
    double sideL[SUB_BLOCK] {}, sideR[SUB_BLOCK] {};  // cleaned side-chain, not delayed; 0 when none
    bool hasSide = false;

    /** The latency the dry path and the effect currently run at, in samples. */
    int currentLatency() const noexcept { return lat; }

private:
    void render (float* left, float* right, int n, int offset);
    void updateLatencyGate (int n, double& gateTo);
    void readDry (const double* wetL, const double* wetR, int n);
    void glide (int n, double& mixTo, double& gainTo, double& bypassTo);
    /** A value's glide over a sub-block: from its value before the block to its value at the block's end. */
    struct Ramp
    {
        double from = 0.0, to = 0.0;
    };
    /** The values the output is mixed with, each gliding over the sub-block. */
    struct OutputRamps
    {
        Ramp mix, gain, bypass, gate;
    };
    bool writeOutput (float* left, float* right, const double* wetL, const double* wetR, int n, const OutputRamps& ramps);
    double mixTarget() const;
    double gainTarget() const;
    double steadyGainTarget();
    double bypassTarget() const;
    void clearDry();

    std::vector<float> settingsCopy, lastSettings;
    bool ready = false, started = false;
    double mix = 1.0, gain = 1.0, byp = 0.0, gate = 1.0;
    int lat = 0, wait = 0;
    std::vector<float> dryLineL, dryLineR;
    int dpos = 0;
    double peakIn = 0.0, peakOut = 0.0;
    const float* sideSrcL = nullptr;
    const float* sideSrcR = nullptr;
    double busySeconds = 0.0, spanSeconds = 0.0;
    // Glide step and out gain with the sub-block length, rate and setting bits they were made from.
    int glideN = 0;
    double glideFs = 0.0, glideK = 0.0;
    float gainSetting = 0.0f;
    double gainOfSetting = 1.0;
    bool gainValid = false;

    std::atomic<float> shownPeakIn { 0.0f }, shownPeakOut { 0.0f };
    std::atomic<float> load { 0.0f };           // CPU seconds per second of audio, last full second
    std::atomic<int> reportedLatency { 0 };
    std::atomic<int> renders { 0 }, spanSamples { 0 };
};

/** A float array as a juce::var array of doubles, for report fields. */
juce::var asArray (const float* values, int count);

} // namespace orvel::fx
