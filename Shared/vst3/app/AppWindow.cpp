/*
 * Runs the plug-in as an application window around a standalone holder, which owns the processor
 * and audio devices. The content is an AppContent, rebuilt by makeContent when the processor is
 * replaced; content() finds the current one, or null in between. Sizes are controlled in two
 * places: a change of the content arrives in childBoundsChanged and is held to the display by
 * keepOnWorkArea, while a drag by the user passes through FrameConstrainer first. The device watch
 * and the editor both depend on the holder, which sets the order of set-up and tear-down.
 */
#include "AppWindow.h"
#include "DeviceWatch.h"
#include "SettingsPanel.h"
#include "StandaloneHolder.h"

namespace orvel
{

namespace
{

constexpr int windowButtons = juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton;
constexpr int unsetPosition = -100;   // what the settings give for a missing windowX or windowY

juce::Colour windowBackground()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
}

juce::Rectangle<int> workAreaOf (juce::Rectangle<int> bounds)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
        return display->userArea;
    // Without a display the bounds serve as their own area, so fitting to it changes nothing.
    return bounds;
}

} // namespace

juce::Rectangle<int> AppWindow::fitInside (juce::Rectangle<int> area, int w, int h, int frameW, int frameH)
{
    // For a 1000 x 800 editor with a 10 x 40 frame in a 1280 x 720 area the candidates are 1, 1.27
    // and 0.85, giving 850 x 680. The 1.0 prevents enlarging; w and h must not be 0.
    const auto scale = std::min ({ 1.0, (area.getWidth() - frameW) / (double) w, (area.getHeight() - frameH) / (double) h });
    return { juce::roundToInt (w * scale), juce::roundToInt (h * scale) };
}

AppWindow::AppWindow (const juce::String& title, juce::PropertySet* settings)
    : DocumentWindow (title, windowBackground(), windowButtons)
{
    setConstrainer (&frameConstrainer);
    setTitleBarButtonsRequired (windowButtons, false);
    // Called on Component because the button belongs to the window itself, in the title bar, while
    // ResizableWindow expects ordinary children inside its content.
    Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    // False leaves the settings owned by the caller, who must keep them alive until this window is
    // gone, as the destructor still writes to them.
    holder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
    // Made before the content, since makeContent asks it whether a device runs; the callback
    // checks for null because a reset removes the content for a while.
    deviceWatch = std::make_unique<DeviceWatch> (
        holder->deviceManager,
        [this] { return std::pair (holder->getNumInputChannels(), holder->getNumOutputChannels()); },
        [this] (bool running)
        {
            if (auto* c = content())
                c->setDeviceRunning (running);
        });

    makeContent();
    // makeContent has sized the window by now, and startBounds reads that size.
    setBoundsConstrained (startBounds());
    if (auto* editor = content()->getEditor())
        setResizable (editor->isResizable(), false);
}

AppWindow::~AppWindow()
{
    if (auto* props = holder->settings.get())
    {
        props->setValue ("windowX", getX());
        props->setValue ("windowY", getY());
    }
    // The watch goes first because it refers to the holder's device manager and could reopen a
    // device. Playback stops next, then the editor goes, as it must not outlive the processor the
    // holder deletes.
    deviceWatch.reset();
    holder->stopPlaying();
    clearContentComponent();
    holder.reset();
}

AppContent* AppWindow::content() const
{
    return dynamic_cast<AppContent*> (getContentComponent());
}

void AppWindow::makeContent()
{
    auto* c = new AppContent (*holder->processor, holder->getMuteInputValue(),
                              holder->getProcessorHasPotentialFeedbackLoop(), [this] { showSettings(); });
    c->setDeviceRunning (deviceWatch->isRunning());
    setContentOwned (c, true);
}

// Where the settings last saw the window, kept on that display's work area; centred on the main display the
// first time.
juce::Rectangle<int> AppWindow::startBounds()
{
    const juce::Rectangle<int> size (getWidth(), getHeight());
    if (auto* props = holder->settings.get())
    {
        const auto x = props->getIntValue ("windowX", unsetPosition), y = props->getIntValue ("windowY", unsetPosition);
        if (x != unsetPosition && y != unsetPosition)
            return size.withPosition (x, y).constrainedWithin (workAreaOf (size.withPosition (x, y)));
    }
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return size.withCentre (display->userArea.getCentre()).constrainedWithin (display->userArea);
    return size;
}

void AppWindow::closeButtonPressed()
{
    holder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

void AppWindow::resized()
{
    DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void AppWindow::childBoundsChanged (juce::Component* child)
{
    DocumentWindow::childBoundsChanged (child);
    if (child != nullptr && child == getContentComponent())
        keepOnWorkArea();
}

juce::BorderSize<int> AppWindow::frameAroundEditor()
{
    auto border = getContentComponentBorder();
    // Notices take height from the window without scaling with the editor, so they count as part
    // of the top border.
    if (auto* c = content())
        border.setTop (border.getTop() + c->getNoticesHeight());
    return border;
}

// A size the editor asks for (its size menu) that would take the window past the work area is brought down to
// the largest that fits, and the window is moved onto the work area: its title bar and the face's own controls
// stay within reach. The face fits itself to the smaller editor.
void AppWindow::keepOnWorkArea()
{
    auto* c = content();
    auto* editor = c != nullptr ? c->getEditor() : nullptr;
    // Shrinking the editor below resizes the content, which leads back here through
    // childBoundsChanged; keeping stops that second round.
    if (editor == nullptr || keeping || ! isOnDesktop())
        return;
    const juce::ScopedValueSetter<bool> scope (keeping, true);

    const auto area = workAreaOf (getBounds());
    if (getWidth() > area.getWidth() || getHeight() > area.getHeight())
    {
        const auto frame = frameAroundEditor();
        const auto fitted = fitInside (area, editor->getWidth(), editor->getHeight(),
                                       frame.getLeftAndRight(), frame.getTopAndBottom());
        editor->setSize (fitted.getWidth(), fitted.getHeight());   // the content and the window follow
    }
    const auto onArea = getBounds().constrainedWithin (area);
    if (onArea.getPosition() != getPosition())
        setTopLeftPosition (onArea.getPosition());
}

// A window dragged to a new size keeps the editor's proportions and limits: the editor's constrainer judges the
// part of the window the editor gets.
void AppWindow::FrameConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                               const juce::Rectangle<int>& limits,
                                               bool top, bool left, bool bottom, bool right)
{
    auto* c = window.content();
    auto* editor = c != nullptr ? c->getEditor() : nullptr;
    auto* inner = editor != nullptr ? editor->getConstrainer() : nullptr;
    if (inner == nullptr)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
        return;
    }

    const auto frame = window.frameAroundEditor();
    const auto requested = bounds;
    // Taking the frame off first makes a fixed aspect ratio apply to the editor alone, not to the
    // title bar and notices as well.
    auto editorBounds = frame.subtractedFrom (bounds);
    inner->checkBounds (editorBounds, frame.subtractedFrom (previous), limits, top, left, bottom, right);
    bounds = frame.addedTo (editorBounds).withPosition (requested.getPosition());

    // The edges the drag does not move stay where they were.
    if (top && ! bottom)
        bounds = bounds.withBottomY (previous.getBottom());
    if (bottom && ! top)
        bounds = bounds.withY (previous.getY());
    // With the left edge dragged, a previous right edge at 900 and an allowed width of 700 put x
    // at 200, so the right edge stays.
    if (left && ! right)
        bounds = bounds.withRightX (previous.getRight());
    if (right && ! left)
        bounds = bounds.withX (previous.getX());
}

void AppWindow::showOptionsMenu()
{
    juce::PopupMenu m;
    m.addItem (1, "Audio/MIDI Settings...");
    m.addSeparator();
    m.addItem (2, "Save current state...");
    m.addItem (3, "Load a saved state...");
    m.addSeparator();
    m.addItem (4, "Reset to default state");
    // The call returns at once and the answer comes later, when the window may be gone; 0 means
    // the menu was dismissed without a choice.
    m.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<AppWindow> (this)] (int result)
    {
        if (safe != nullptr && result != 0)
            safe->handleMenuResult (result);
    });
}

void AppWindow::handleMenuResult (int result)
{
    switch (result)
    {
        case 1: showSettings(); break;
        case 2: holder->askUserToSaveState(); break;
        case 3: holder->askUserToLoadState(); break;
        case 4: resetToDefaultState(); break;
        default: break;
    }
}

void AppWindow::showSettings()
{
    auto& processor = *holder->processor;
    SettingsPanel::Setup setup;
    if (auto* bus = processor.getBus (true, 0))
        setup.maxInputs = std::max (0, bus->getDefaultLayout().size());
    if (auto* bus = processor.getBus (false, 0))
        setup.maxOutputs = std::max (0, bus->getDefaultLayout().size());
    setup.midiIn = processor.acceptsMidi();
    setup.midiOut = processor.producesMidi();
    setup.feedbackPossible = holder->getProcessorHasPotentialFeedbackLoop();
    SettingsPanel::show (holder->deviceManager, holder->getMuteInputValue(), setup);
}

// A fresh processor and editor in place of the old ones, without the saved state.
void AppWindow::resetToDefaultState()
{
    // The audio callback must stop before its processor is deleted, and the editor must go before
    // it too. filterState is removed so the old settings are not kept for a later start.
    holder->stopPlaying();
    clearContentComponent();
    holder->deletePlugin();
    if (auto* props = holder->settings.get())
        props->removeValue ("filterState");
    holder->createPlugin();
    makeContent();
    holder->startPlaying();
}

} // namespace orvel
