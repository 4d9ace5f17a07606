#include "DeviceWatch.h"

namespace orvel
{

namespace
{

// The device names of a saved setup ("DEVICESETUP"): one name for both directions, or one for each.
juce::StringArray namedDevices (const juce::XmlElement& setup, bool input)
{
    const auto both = setup.getStringAttribute ("audioDeviceName");
    const auto name = both.isNotEmpty() ? both
                                        : setup.getStringAttribute (input ? "audioInputDeviceName" : "audioOutputDeviceName");
    return name.isEmpty() ? juce::StringArray() : juce::StringArray (name);
}

bool namesADevice (const juce::XmlElement& setup)
{
    return ! namedDevices (setup, true).isEmpty() || ! namedDevices (setup, false).isEmpty();
}

bool listsAll (juce::AudioIODeviceType& type, const juce::XmlElement& setup)
{
    for (const auto input : { true, false })
        for (const auto& name : namedDevices (setup, input))
            if (! type.getDeviceNames (input).contains (name.trim(), true))
                return false;
    return true;
}

bool hasDevices (const juce::AudioIODeviceType& type)
{
    return ! type.getDeviceNames (true).isEmpty() || ! type.getDeviceNames (false).isEmpty();
}

} // namespace

bool isDeviceRunning (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

juce::String typeToShow (juce::AudioDeviceManager& manager)
{
    const auto& types = manager.getAvailableDeviceTypes();
    for (auto* type : types)
        if (hasDevices (*type))
            return type->getTypeName();
    return types.isEmpty() ? juce::String() : types.getFirst()->getTypeName();
}

DeviceWatch::DeviceWatch (juce::AudioDeviceManager& m, std::function<std::pair<int, int>()> channelCounts,
                          std::function<void (bool)> changed)
    : manager (m), channels (std::move (channelCounts)), onChange (std::move (changed)),
      running (isDeviceRunning (m)), lastSearch (juce::Time::getMillisecondCounter())
{
    // With no device anywhere at start the manager has no type chosen, and its settings would show a blank one.
    if (manager.getCurrentAudioDeviceType().isEmpty())
        if (const auto type = typeToShow (manager); type.isNotEmpty())
            manager.setCurrentAudioDeviceType (type, false);
    startTimer (checkMs);
}

DeviceWatch::~DeviceWatch()
{
    stopTimer();
}

void DeviceWatch::timerCallback()
{
    auto now = isDeviceRunning (manager);
    if (! now && juce::Time::getMillisecondCounter() - lastSearch >= (juce::uint32) retryMs)
    {
        reopen();
        lastSearch = juce::Time::getMillisecondCounter();
        now = isDeviceRunning (manager);
    }
    if (now != running)
    {
        running = now;
        if (onChange)
            onChange (running);
    }
}

// Device lists are read once by the framework; a device or server that came back shows only after a new scan.
// Only the chosen setup's type is scanned (for a server, scanning means connecting to it).
void DeviceWatch::reopen()
{
    const auto chosen = manager.createStateXml();   // the setup last chosen or restored; none on a first start
    if (chosen != nullptr && ! namesADevice (*chosen))
        return;

    const auto typeName = chosen != nullptr ? chosen->getStringAttribute ("deviceType") : juce::String();
    bool back = false;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (typeName.isNotEmpty() && type->getTypeName() != typeName)
            continue;
        type->scanForDevices();
        back = back || (chosen != nullptr ? listsAll (*type, *chosen) : hasDevices (*type));
    }
    if (! back)
        return;

    const auto [inputs, outputs] = channels();
    manager.closeAudioDevice();
    manager.initialise (inputs, outputs, chosen.get(), chosen == nullptr);
}

} // namespace orvel
