#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace orvel
{

/** True while the manager's device is open and its callback runs. A JACK device whose server ended stays
    the current device, closed. */
bool isDeviceRunning (juce::AudioDeviceManager& manager);

/** Keeps the application's audio device running. Tells when none runs (none could be opened at start, the
    device went away, the JACK server ended) and, while none runs, looks again every few seconds for the
    device last chosen (or, before anything was chosen, for any device) and opens it once it is back. A setup
    the person chose without devices stays off. Message thread only. */
class DeviceWatch : private juce::Timer
{
public:
    /** channels: the inputs and outputs to ask for when opening, as the holder does at start. */
    DeviceWatch (juce::AudioDeviceManager& manager, std::function<std::pair<int, int>()> channels,
                 std::function<void (bool running)> onChange);
    ~DeviceWatch() override;

    bool isRunning() const { return running; }

    static constexpr int checkMs = 500;
    static constexpr int retryMs = 2000;   // between searches for a device that is gone

private:
    void timerCallback() override;
    void reopen();

    juce::AudioDeviceManager& manager;
    std::function<std::pair<int, int>()> channels;
    std::function<void (bool)> onChange;
    bool running = true;
    juce::uint32 lastSearch = 0;
};

/** The device type to show when the manager has none chosen (no device of any type at start): the first type
    that lists devices, else the first type. Empty when there are no types. */
juce::String typeToShow (juce::AudioDeviceManager& manager);

} // namespace orvel
