/*
 * Shows the audio and MIDI device settings in a dialog whose height follows the device selector.
 * Above the selector come a notice while no device runs and, where feedback is possible, the mute
 * row. A timer polls the device state, and fitToSelector turns the selector's height plus
 * headerHeight into the panel's size.
 */
#include "SettingsPanel.h"
#include "DeviceWatch.h"

namespace orvel
{

namespace
{

constexpr int statusHeight = 56;   // pixels: three lines of the status text
constexpr int panelWidth = 500;

} // namespace

SettingsPanel::SettingsPanel (juce::AudioDeviceManager& m, juce::Value inputMuted, const Setup& setup)
    : manager (m),
      status ({}, noDeviceText),
      muteLabel ({}, "Feedback Loop:"),
      muteButton ("Mute audio input"),
      selector (m, 0, setup.maxInputs, 0, setup.maxOutputs, setup.midiIn, setup.midiOut, true, false),
      feedbackPossible (setup.feedbackPossible)
{
    setOpaque (true);
    status.setJustificationType (juce::Justification::topLeft);
    status.setColour (juce::Label::textColourId, juce::Colours::white);
    status.setColour (juce::Label::backgroundColourId, statusColour);
    addChildComponent (status);

    muteButton.setClickingTogglesState (true);
    // The button shares the holder's mute value, so a click acts on the application directly and
    // no apply step is needed.
    muteButton.getToggleStateValue().referTo (inputMuted);
    if (feedbackPossible)
    {
        addAndMakeVisible (muteButton);
        addAndMakeVisible (muteLabel);
        muteLabel.attachToComponent (&muteButton, true);
    }
    addAndMakeVisible (selector);

    setSize (panelWidth, 550);
    timerCallback();
    startTimer (500);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

int SettingsPanel::headerHeight() const
{
    const auto item = selector.getItemHeight();
    // This must match what resized takes off the top: with an item height of 24 and both parts
    // shown, 56 + 36 = 92.
    return (status.isVisible() ? statusHeight : 0) + (feedbackPossible ? item + item / 2 : 0);
}

void SettingsPanel::resized()
{
    // Placing the selector triggers childBoundsChanged; the flag keeps that from resizing the
    // panel in the middle of its own layout.
    const juce::ScopedValueSetter<bool> scope (laying, true);
    auto r = getLocalBounds();
    if (status.isVisible())
        status.setBounds (r.removeFromTop (statusHeight).reduced (8, 4));
    if (feedbackPossible)
    {
        const auto item = selector.getItemHeight();
        const auto row = r.removeFromTop (item + item / 2);
        // In a 500 wide row the button starts at 175 and is 300 wide; the attached label uses the
        // space to its left.
        muteButton.setBounds (row.getWidth() * 35 / 100, row.getY() + item / 2, row.getWidth() * 60 / 100, item);
    }
    selector.setBounds (r);
}

// The selector grows and shrinks as devices and options come and go; the panel (and its dialog) follow it.
void SettingsPanel::childBoundsChanged (juce::Component* child)
{
    if (! laying && child == &selector)
        fitToSelector();
}

void SettingsPanel::fitToSelector()
{
    setSize (getWidth(), selector.getHeight() + headerHeight());
}

void SettingsPanel::timerCallback()
{
    const auto show = ! isDeviceRunning (manager);
    if (show == status.isVisible())
        return;
    status.setVisible (show);
    fitToSelector();
    resized();
}

void SettingsPanel::show (juce::AudioDeviceManager& manager, juce::Value inputMuted, const Setup& setup)
{
    auto panel = std::make_unique<SettingsPanel> (manager, inputMuted, setup);
    panel->fitToSelector();

    juce::DialogWindow::LaunchOptions o;
    // Ownership passes to the options and then to the dialog, which deletes the panel.
    o.content.setOwned (panel.release());
    o.dialogTitle = "Audio/MIDI Settings";
    o.dialogBackgroundColour = o.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    o.launchAsync();
}

} // namespace orvel
