#include "ShellProcessor.h"

#include <cmath>

namespace orvel
{

void ShellProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    {
        const juce::ScopedLock lock (uiLock);
        state.setProperty ("ui", ui, nullptr);
    }
    if (const auto scale = winScale.load(); scale > 0.0)
        state.setProperty ("winScale", scale, nullptr);
    else
        state.removeProperty ("winScale", nullptr);
    state.setProperty ("eng", engine->saveState(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, dest);
}

// The tree gives a parameter without a child its default, and would pass a value that is not a finite
// number (a damaged or hand-edited "nan") through the parameter's clamps into the engine. A state that
// does not say a usable value for a parameter leaves it where it is.
void ShellProcessor::keepCurrentValuesWhereTheStateHasNone (juce::ValueTree& tree) const
{
    for (size_t i = 0; i < config.params.size(); ++i)
    {
        const auto& id = config.params[i].id;
        if (raw[i] == nullptr)
            continue;
        auto child = tree.getChildWithProperty ("id", id);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            tree.appendChild (child, nullptr);
        }
        else if (! child.hasProperty ("value") || std::isfinite ((float) child.getProperty ("value")))
            continue;
        child.setProperty ("value", raw[i]->load(), nullptr);
    }
}

void ShellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    {
        const auto text = tree.getProperty ("ui").toString().substring (0, maxUiLength);
        const juce::ScopedLock lock (uiLock);
        ui = text;
    }
    if (tree.hasProperty ("winScale"))
        winScale.store ((double) tree.getProperty ("winScale"));

    engine->restoreState (tree.getProperty ("eng").toString());
    keepCurrentValuesWhereTheStateHasNone (tree);
    apvts.replaceState (tree);
    ++stateVersion;
}

} // namespace orvel
