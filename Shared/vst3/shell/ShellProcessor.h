#pragma once

#include "../engine/OrvelConfig.h"
#include "DryLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace orvel
{

/** The audio processor every plug-in of the family shares; what makes it one plug-in or another
    comes from describePlugin(). */
class ShellProcessor : public juce::AudioProcessor,
                       private juce::Timer
{
public:
    /** Builds the processor from a description; tests hand in their own. */
    explicit ShellProcessor (std::function<Config()> describe = describePlugin);
    ~ShellProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout (const Config& config);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The host's own bypass, where it is not the bypass parameter: the audio glides to the
        latency-aligned dry signal as the plug-in's Bypass does, and that parameter keeps its value. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** A fresh parameter block read from the raw parameter cells (for threads other than audio). */
    std::vector<float> readParams() const;

    Config config;
    juce::AudioProcessorValueTreeState apvts;
    std::unique_ptr<Engine> engine;

    // Shared with the editor; written by the audio thread once per block.
    std::atomic<float> peak { 0.0f };   // largest |out| since the editor last took it
    std::atomic<float> rms { 0.0f };    // of the last block
    std::atomic<float> bpm { 120.0f };
    std::atomic<bool> playing { false };
    std::atomic<bool> hasPos { false };
    std::atomic<double> ppq { 0.0 };
    std::atomic<int> stateVersion { 0 };   // counts completed state loads
    std::atomic<double> winScale { 0.0 };  // editor window scale; 0 when none is stored

    std::vector<std::atomic<float>*> raw;  // plain-value cell of each parameter, description order

    juce::CriticalSection uiLock;
    juce::String ui;                       // the face's own saved text, under uiLock
    static constexpr int maxUiLength = 8000;   // characters kept of the face's text

    /** The buses a description asks for (the LV2 layer counts the framework's ports from them). */
    static BusesProperties busesFor (const Config& config);

private:
    void putParamChildrenInDescriptionOrder();
    void keepCurrentValuesWhereTheStateHasNone (juce::ValueTree& tree) const;
    void timerCallback() override;
    HostInfo readHostInfo();
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed);
    void loadValues();
    void meter (DryLine::Levels levels) noexcept;
    void copySidechain (juce::AudioBuffer<float>& buffer, int numSamples, const float*& left, const float*& right);

    std::vector<float> values;             // the audio thread's parameter block
    juce::AudioParameterBool* bypassParam = nullptr;
    int bypassIndex = -1;

    DryLine dryLine;
    juce::AudioBuffer<float> side;
    std::atomic<bool> prepared { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShellProcessor)
};

} // namespace orvel
