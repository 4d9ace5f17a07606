#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace check
{

using Channels = std::vector<std::vector<float>>;

/** Finds one plug-in in a VST3 or LV2 bundle and makes instances of it through the framework's hosting. */
class Host
{
public:
    /** Empty error() when the bundle holds a plug-in this program can load. */
    explicit Host (const juce::File& bundle);

    juce::String error() const { return problem; }
    juce::String formatName() const { return description.pluginFormatName; }
    juce::String name() const { return description.name; }
    /** The shared object the plug-in's code lives in. */
    juce::File module() const { return library; }

    /** A new instance for the given rate and maximum block size, not yet prepared; null with a message on failure. */
    std::unique_ptr<juce::AudioPluginInstance> make (double rate, int block, juce::String& message);

private:
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    juce::File library;
    juce::String problem;
};

/** prepareToPlay, then a moment of the message loop: plug-ins report their latency and other changes to the
    host asynchronously, as they do in every host. */
void prepare (juce::AudioProcessor& plugin, double rate, int block);

/** Sets the main input and output buses to the same layout; false when the plug-in refuses it. */
bool useLayout (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set);

/** Runs the input through the plug-in in blocks of the sizes nextBlock() gives (never above the prepared
    maximum) and returns the output; every block's output is checked for non-finite samples. */
Channels process (juce::AudioProcessor& plugin, const Channels& input, const std::function<int()>& nextBlock,
                  bool& finite, const std::function<void (int blockIndex)>& beforeBlock = {});

Channels noise (int channels, int samples, float level, unsigned seed);

} // namespace check
