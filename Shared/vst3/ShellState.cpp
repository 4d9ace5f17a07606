/*
 * Packs the plug-in's state into one XML tree for the host and unpacks it again: the parameters,
 * with the ui text, window scale and engine text as root properties.
 */
#include "OrvelShell.h"

namespace orvel
{

static constexpr int maxUiLength = 8000;

void ShellProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    {
        const juce::ScopedLock lock (uiLock);
        state.setProperty ("ui", ui, nullptr);
    }
    if (const auto scale = winScale.load(); scale > 0.0)
        state.setProperty ("winScale", scale, nullptr);
    state.setProperty ("eng", engine->saveState(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, dest);
}

void ShellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    // Unreadable data or a foreign root tag ends here, before anything has changed.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    {
        const auto text = tree.getProperty ("ui").toString().substring (0, maxUiLength);
        const juce::ScopedLock lock (uiLock);
        ui = text;
    }
    // Saving leaves winScale out at 0 or below, so such a state keeps the scale in use.
    if (tree.hasProperty ("winScale"))
        winScale.store ((double) tree.getProperty ("winScale"));

    engine->restoreState (tree.getProperty ("eng").toString());
    apvts.replaceState (tree);
    ++stateVersion;
}

} // namespace orvel
