/*
 * Loads one plug-in from a bundle and pushes audio through it block by block. The constructor
 * picks the format by the bundle's extension and keeps the first description it finds, from which
 * make() builds instances, so error() must be empty first. process() reads the channel counts and
 * block size from the instance, so useLayout() and prepare() come before it.
 */
#include "Host.h"

#include <cmath>
#include <random>

namespace check
{

namespace
{

// The search is not recursive. No match gives an empty File, which the constructor does not count
// as an error.
juce::File findLibrary (const juce::File& bundle, bool vst3)
{
    const auto folder = vst3 ? bundle.getChildFile ("Contents/x86_64-linux") : bundle;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.so"))
        return f;
    return {};
}

} // namespace

Host::Host (const juce::File& bundle)
{
    const bool vst3 = bundle.hasFileExtension ("vst3");
    juce::OwnedArray<juce::PluginDescription> found;

    if (vst3)
    {
        auto format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile (found, bundle.getFullPathName());
        formats.addFormat (format.release());
    }
    else if (bundle.hasFileExtension ("lv2"))
    {
        // The framework's LV2 hosting knows plug-ins by URI, from the folders it was asked to search.
        auto format = std::make_unique<juce::LV2PluginFormat>();
        // The folder searched is the bundle's parent, so neighbouring bundles turn up as well and
        // are filtered out below.
        for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
        {
            juce::OwnedArray<juce::PluginDescription> candidates;
            format->findAllTypesForFile (candidates, uri);
            // The angle brackets make the match exact: "urn:a" is not taken for "urn:ab".
            for (auto* d : candidates)
                if (bundle.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" + d->fileOrIdentifier + ">"))
                    found.add (new juce::PluginDescription (*d));
        }
        formats.addFormat (format.release());
    }

    // A bundle with any other extension was never scanned and ends here too.
    if (found.isEmpty())
    {
        problem = "no VST3 or LV2 plug-in found in " + bundle.getFullPathName();
        return;
    }
    description = *found[0];
    library = findLibrary (bundle, vst3);
}

std::unique_ptr<juce::AudioPluginInstance> Host::make (double rate, int block, juce::String& message)
{
    return formats.createPluginInstance (description, rate, block, message);
}

void prepare (juce::AudioProcessor& plugin, double rate, int block)
{
    // The loop below blocks for 20 ms and has to run on the message thread.
    plugin.prepareToPlay (rate, block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

bool useLayout (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set)
{
    auto layout = plugin.getBusesLayout();
    // A plug-in without an input bus, such as many synths, counts as a refusal. Buses after the
    // first keep their layout.
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    return plugin.setBusesLayout (layout);
}

Channels process (juce::AudioProcessor& plugin, const Channels& input, const std::function<int()>& nextBlock,
                  bool& finite, const std::function<void (int)>& beforeBlock)
{
    // The first channel sets the length, so the others must be at least as long.
    const int total = input.empty() ? 0 : (int) input[0].size();
    const int inputs = plugin.getTotalNumInputChannels();
    const int outputs = plugin.getTotalNumOutputChannels();
    const int maxBlock = juce::jmax (1, plugin.getBlockSize());
    juce::AudioBuffer<float> buffer (juce::jmax (inputs, outputs, 1), maxBlock);
    juce::MidiBuffer midi;
    Channels output ((size_t) outputs, std::vector<float> ((size_t) total, 0.0f));

    for (int pos = 0, index = 0; pos < total; ++index)
    {
        // With a maximum of 512 and 1000 samples, answers of 700 give blocks of 512 and 488. An
        // answer of 0 becomes 1, so the loop always moves on.
        const int n = juce::jmin (juce::jlimit (1, maxBlock, nextBlock()), total - pos);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        // Input channels beyond the plug-in's are ignored; plug-in channels without input stay
        // silent from the clear above.
        for (int ch = 0; ch < inputs && ch < (int) input.size(); ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + pos, n);
        if (beforeBlock)
            beforeBlock (index);
        // The plug-in may have left events of its own in the buffer during the previous block.
        midi.clear();
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < outputs; ++ch)
        {
            const float* out = buffer.getReadPointer (ch);
            // The flag is only ever lowered, so the caller starts it at true and can carry it over
            // several runs.
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite (out[i]);
            std::copy (out, out + n, output[(size_t) ch].begin() + pos);
        }
        pos += n;
    }
    return output;
}

Channels noise (int channels, int samples, float level, unsigned seed)
{
    // One generator fills the channels in turn, so they differ, yet a seed repeats the same
    // signal. The level is a standard deviation, not a peak.
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, level);
    Channels c ((size_t) channels, std::vector<float> ((size_t) samples));
    for (auto& ch : c)
        for (auto& s : ch)
            s = g (rng);
    return c;
}

} // namespace check
