#pragma once

#include "AppContent.h"

namespace juce
{
class StandalonePluginHolder;
}

namespace orvel
{

class DeviceWatch;

/** The application's window: the framework's standalone holder (processor, audio devices, settings file, state
    files) shown with the plug-in's editor, an "Options" menu in the title bar, the notices of AppContent, and
    the window kept on the display's work area whatever size the editor asks for. */
class AppWindow : public juce::DocumentWindow
{
public:
    AppWindow (const juce::String& title, juce::PropertySet* settings);
    ~AppWindow() override;

    juce::StandalonePluginHolder& getPluginHolder() { return *holder; }

    void closeButtonPressed() override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    /** The editor size, w x h or smaller in the same proportions, that fits area together with a frame
        (title bar, borders, notices) of frameW x frameH that does not scale. */
    static juce::Rectangle<int> fitInside (juce::Rectangle<int> area, int w, int h, int frameW, int frameH);

private:
    struct FrameConstrainer : public juce::ComponentBoundsConstrainer
    {
        explicit FrameConstrainer (AppWindow& w) : window (w) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;
        AppWindow& window;
    };

    void makeContent();
    void showOptionsMenu();
    void handleMenuResult (int result);
    void showSettings();
    void resetToDefaultState();
    juce::Rectangle<int> startBounds();
    juce::BorderSize<int> frameAroundEditor();
    void keepOnWorkArea();
    AppContent* content() const;

    std::unique_ptr<juce::StandalonePluginHolder> holder;
    std::unique_ptr<DeviceWatch> deviceWatch;
    FocusRingButton optionsButton { "Options" };
    FrameConstrainer frameConstrainer { *this };
    bool keeping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppWindow)
};

} // namespace orvel
