#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace orvel
{

/** A text button with a ring while it has the keyboard focus: the window's stops on the Tab round are seen,
    as the page's controls are. */
class FocusRingButton : public juce::TextButton
{
public:
    using TextButton::TextButton;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** A yellow bar across the window with a line of text and a button, as the framework's own notice. */
class NoticeBar : public juce::Component
{
public:
    NoticeBar (const juce::String& text, juce::Colour colour, const juce::String& buttonText,
               std::function<void()> onButton);

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int height = 30;   // pixels

private:
    juce::Colour fill;
    juce::Label text;
    FocusRingButton button;
};

/** What the application's window holds under its title bar: the notices that are due (no audio device
    running, the input muted against feedback), then the plug-in's editor. Its size follows the editor's;
    a size given from outside (the window dragged larger) goes to the editor through its constrainer. */
class AppContent : public juce::Component,
                   private juce::ComponentListener,
                   private juce::Value::Listener
{
public:
    /** inputMuted: the holder's mute value, whose notice shows only when feedback is possible. */
    AppContent (juce::AudioProcessor& processor, juce::Value inputMuted, bool feedbackPossible,
                std::function<void()> openSettings);
    ~AppContent() override;

    void setDeviceRunning (bool running);

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
    int getNoticesHeight() const;

    static inline const juce::Colour noDeviceColour { 0xffffe4e1 };

    void resized() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void valueChanged (juce::Value&) override;
    void showNotices();
    void fitToEditor();

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    NoticeBar noDevice, muted;
    juce::Value inputMuted;
    bool feedbackPossible;
    bool deviceRunning = true;
    bool followingEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppContent)
};

} // namespace orvel
