#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace orvel
{

/** The "Audio/MIDI Settings" dialog's content: a line saying so while no audio device runs, the feedback
    guard's "Mute audio input" toggle (when the processor could feed back), and the framework's device
    selector, with MIDI inputs and output only for a processor that takes or makes MIDI. */
class SettingsPanel : public juce::Component,
                      private juce::Timer
{
public:
    struct Setup
    {
        int maxInputs = 0, maxOutputs = 0;
        bool midiIn = false, midiOut = false;
        bool feedbackPossible = true;
    };

    SettingsPanel (juce::AudioDeviceManager& manager, juce::Value inputMuted, const Setup& setup);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    /** Opens the dialog, not modal to the window, closed with Escape. */
    static void show (juce::AudioDeviceManager& manager, juce::Value inputMuted, const Setup& setup);

    static constexpr const char* noDeviceText =
        "No audio device is running. Choose a device type and an output below (start the JACK server first "
        "to use JACK); the application also reopens its device by itself when it comes back.";

    static inline const juce::Colour statusColour { 0xff5a1e1e };

private:
    void timerCallback() override;
    void fitToSelector();
    int headerHeight() const;

    juce::AudioDeviceManager& manager;
    juce::Label status;
    juce::Label muteLabel;
    juce::ToggleButton muteButton;
    juce::AudioDeviceSelectorComponent selector;
    bool feedbackPossible;
    bool laying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace orvel
