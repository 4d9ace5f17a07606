/*
 * Stacks up to two notice bars above the plug-in's editor and keeps the window content as large as
 * both together. Size changes run two ways: a change in the editor or the notices goes through
 * fitToEditor and sets this component's size, while a size set from outside goes through resized
 * to the editor's constrainer. The followingEditor flag tells resized which way it is.
 */
#include "AppContent.h"

namespace orvel
{

void FocusRingButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    TextButton::paintButton (g, highlighted, down);
    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (0xff3d8bfd));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f, 2.0f);
    }
}

NoticeBar::NoticeBar (const juce::String& message, juce::Colour colour, const juce::String& buttonText,
                      std::function<void()> onButton)
    : fill (colour), text ({}, message), button (buttonText)
{
    setOpaque (true);
    text.setColour (juce::Label::textColourId, juce::Colours::black);
    button.onClick = std::move (onButton);
    addAndMakeVisible (text);
    addAndMakeVisible (button);
}

void NoticeBar::paint (juce::Graphics& g)
{
    auto r = getLocalBounds();
    g.setColour (fill.darker (0.6f));
    g.fillRect (r.removeFromBottom (1));
    g.setColour (fill);
    g.fillRect (r);
}

void NoticeBar::resized()
{
    auto r = getLocalBounds().reduced (5);
    button.setBounds (r.removeFromRight (70));
    text.setBounds (r);
}

AppContent::AppContent (juce::AudioProcessor& p, juce::Value mutedValue, bool feedback, std::function<void()> openSettings)
    : processor (p),
      editor (p.hasEditor() ? p.createEditorIfNeeded() : new juce::GenericAudioProcessorEditor (p)),
      noDevice ("No audio device is running. Choose one in the settings.", noDeviceColour, "Settings...", openSettings),
      muted ("Audio input is muted to avoid feedback loop", juce::Colours::lightgoldenrodyellow, "Settings...", openSettings),
      feedbackPossible (feedback)
{
    // Sharing the holder's value, not copying it, lets a change made in the settings panel reach
    // valueChanged here.
    inputMuted.referTo (mutedValue);
    inputMuted.addListener (this);
    addChildComponent (noDevice);
    addChildComponent (muted);
    if (editor != nullptr)
    {
        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
    }
    showNotices();
}

AppContent::~AppContent()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        // The processor must forget its active editor while the editor still exists, so this comes
        // before reset.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
}

void AppContent::setDeviceRunning (bool running)
{
    if (running == deviceRunning)
        return;
    deviceRunning = running;
    showNotices();
}

int AppContent::getNoticesHeight() const
{
    // isVisible is each bar's own flag, so the sum holds even before the window is shown.
    return (noDevice.isVisible() ? NoticeBar::height : 0) + (muted.isVisible() ? NoticeBar::height : 0);
}

void AppContent::showNotices()
{
    noDevice.setVisible (! deviceRunning);
    muted.setVisible (feedbackPossible && (bool) inputMuted.getValue());
    fitToEditor();
}

void AppContent::resized()
{
    auto r = getLocalBounds();
    if (noDevice.isVisible())
        noDevice.setBounds (r.removeFromTop (NoticeBar::height));
    if (muted.isVisible())
        muted.setBounds (r.removeFromTop (NoticeBar::height));

    if (editor == nullptr)
        return;
    // While following, the editor's size is already decided and it is only moved below the
    // notices; otherwise it is offered the space left, which its constrainer may alter.
    if (followingEditor)
        editor->setTopLeftPosition (r.getTopLeft());
    else
        editor->setBoundsConstrained (r);
}

// The editor changed its own size (its size menu, or a fit to the screen): the content takes the editor's size
// plus the notices, and the window follows.
void AppContent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fitToEditor();
}

void AppContent::fitToEditor()
{
    if (editor == nullptr)
        return;
    const juce::ScopedValueSetter<bool> following (followingEditor, true);
    // An 800 x 500 editor under one 30 pixel notice asks for 800 x 530.
    const auto width = editor->getWidth(), height = editor->getHeight() + getNoticesHeight();
    // setSize calls resized only when the size differs, so an equal size needs the layout run by
    // hand.
    if (getWidth() == width && getHeight() == height)
        resized();   // the notices changed places within the same size
    else
        setSize (width, height);
}

void AppContent::valueChanged (juce::Value&)
{
    showNotices();
}

} // namespace orvel
