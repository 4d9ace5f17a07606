/*
 * Lets tests run the shell around an engine that records its calls instead of processing sound. A
 * configuration supplies three parameters and a factory for that engine, a ShellProcessor is built
 * from it, and the test then reaches the engine through the shell to set its answers or read what
 * it received. The recorded fields are plain, unsynchronised members, so a test should read them
 * only when no other thread is processing.
 */
#pragma once

#include <OrvelShell.h>

#include <gtest/gtest.h>

namespace orvel::test
{

/** An engine for shell tests: records what the shell asks of it, reports a chosen latency and
    writes a chosen output (or leaves the input when passThrough is set). */
class RecordingEngine : public Engine
{
public:
    // Read afresh on each query, so a test can change it after prepare and see whether the shell
    // notices.
    int latency = 0;
    bool passThrough = true;
    float constantOut = 0.0f;   // written when passThrough is off
    juce::String savedText = "engine-state";

    int prepareCalls = 0, processCalls = 0, idleCalls = 0, restoreCalls = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0, preparedChannels = 0;
    HostInfo lastHost;
    std::vector<float> lastParams;
    juce::String restoredText;
    // A mono block leaves lastRight untouched, so check lastChannels before relying on it.
    std::vector<float> lastLeft, lastRight;   // the engine's input of the last block
    int lastChannels = 0;

    void prepare (double rate, int block, int channels) override
    {
        ++prepareCalls;
        preparedRate = rate;
        preparedBlock = block;
        preparedChannels = channels;
    }

    void process (juce::AudioBuffer<float>& io, const float* params, const HostInfo& host) override
    {
        ++processCalls;
        lastHost = host;
        // Reads paramCount floats from the pointer, so the count must not exceed the number of
        // parameters in the configuration.
        lastParams.assign (params, params + paramCount);
        lastChannels = io.getNumChannels();
        // The input is copied before constantOut can overwrite it. Assigning reuses the vector's
        // storage, so once a full-size block has been seen, blocks of that size or smaller do not
        // allocate.
        lastLeft.assign (io.getReadPointer (0), io.getReadPointer (0) + io.getNumSamples());
        if (io.getNumChannels() > 1)
            lastRight.assign (io.getReadPointer (1), io.getReadPointer (1) + io.getNumSamples());
        if (! passThrough)
            for (int ch = 0; ch < io.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (io.getWritePointer (ch), constantOut, io.getNumSamples());
    }

    int latencySamples() const override { return latency; }
    int latencyHint (const float*) override { return latency; }
    void idle (const float*) override { ++idleCalls; }
    void report (juce::DynamicObject&) override {}
    void setSidechain (const float*, const float*) override {}
    void message (const juce::var&) override {}
    juce::String saveState() override { return savedText; }
    void restoreState (const juce::String& text) override
    {
        ++restoreCalls;
        restoredText = text;
        // A later saveState returns the restored text, as an engine that really took the state
        // would.
        savedText = text;
    }

    size_t paramCount = 3;
};

/** A Lite-like description: Reduction, Sensitivity and a bypass toggle over a recording engine. */
inline Config recordingConfig (bool engineBypass = true, int latency = 0)
{
    Config config;
    config.editorWidth = 900;
    config.editorHeight = 560;

    ParamSpec reduction;
    reduction.id = "reduction";
    reduction.name = "Reduction";
    reduction.max = 40.0f;
    reduction.def = 12.0f;
    reduction.unit = "dB";
    reduction.scale = ParamSpec::decibel;

    // Starting from a copy keeps the unit and scale of reduction; the id, name, range and default
    // are replaced below.
    ParamSpec threshold = reduction;
    threshold.id = "threshold";
    threshold.name = "Sensitivity";
    threshold.min = -12.0f;
    threshold.max = 18.0f;
    threshold.def = 4.0f;

    ParamSpec bypass;
    bypass.id = "bypass";
    bypass.name = "Bypass";
    bypass.kind = ParamSpec::toggle;

    // This order sets the positions in the parameter block: 0 is reduction, 1 is threshold and 2
    // is bypass.
    config.params = { reduction, threshold, bypass };
    config.engineBypass = engineBypass;
    // Latency is captured by value because the factory runs after this function has returned.
    config.makeEngine = [latency]
    {
        auto engine = std::make_unique<RecordingEngine>();
        engine->latency = latency;
        return engine;
    };
    return config;
}

inline std::unique_ptr<ShellProcessor> makeShell (std::function<Config()> describe)
{
    return std::make_unique<ShellProcessor> (std::move (describe));
}

// Only for shells whose engine is a RecordingEngine or derives from it. The reference lasts as
// long as that engine does.
inline RecordingEngine& recorder (ShellProcessor& shell)
{
    return *dynamic_cast<RecordingEngine*> (shell.engine.get());
}

// The id must exist in the configuration, as the parameter is used without a null check.
inline void setPlain (ShellProcessor& shell, const juce::String& id, float plain)
{
    auto* param = shell.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

} // namespace orvel::test
