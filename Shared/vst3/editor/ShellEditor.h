#pragma once

#include "../shell/ShellProcessor.h"

#include <optional>

namespace orvel
{

class WebBrowserComponent;
class EditorEvents;

/** The plug-in's window: one web view showing the face, fed by the state stream. */
class ShellEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    explicit ShellEditor (ShellProcessor& processor);
    ~ShellEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Sends one "orvelState" event once the page is ready; withUi adds the face text, the sample rate
        and the standalone flag. */
    void sendState (bool withUi);

    static constexpr int timerMs = 33;

private:
    void timerCallback() override;
    void zoom (double scale);

    ShellProcessor& proc;
    std::unique_ptr<WebBrowserComponent> web;
    std::unique_ptr<EditorEvents> events;   // the page's events; holds the open gestures and "ready"
    int lastLoadCount = -1;                 // the processor's stateVersion at the previous tick

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShellEditor)
};

/** The editor's opening scale: a stored scale inside (0.39, 2.01), else a fit of the display's user
    area (none: 1), at least 0.4 and at most 1. */
double initialScale (double stored, std::optional<juce::Rectangle<int>> userArea, int width, int height);

/** Folder name for a host application's file name: its ASCII letters and digits, at most 40, then "-a". */
juce::String hostFolderName (const juce::String& hostFileName);

/** Where the page keeps its local storage for the host that loaded the plug-in. */
juce::File webViewDataFolder();

} // namespace orvel
