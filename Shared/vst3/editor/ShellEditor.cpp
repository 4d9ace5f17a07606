/*
 * Shows the page in a web view and keeps it in step with the processor. The constructor builds the
 * event handler, then the view that calls it, then sets the size, loads the page and starts the
 * timer. Each tick offers a state, which sendState() drops until the page has reported ready; the
 * page's own events come back through EditorEvents. The window's scale lives in the processor, so
 * a later editor can open at the same size.
 */
#include "ShellEditor.h"
#include "EditorEvents.h"
#include "ResourceProvider.h"
#include "StateStream.h"
#include "../webview/WebBrowserComponent.h"

namespace orvel
{

namespace
{

const juce::Colour background (0xff050506);   // the page's own background while hosted
const char* const stateEventId = "orvelState";

} // namespace

double initialScale (double stored, std::optional<juce::Rectangle<int>> userArea, int width, int height)
{
    // These bounds are slightly wider than the window's limits, so rounding does not reject the
    // smallest size: a width of 1001 shrinks to 400, a scale of 0.3996. NaN fails the test and is
    // ignored.
    if (stored > 0.39 && stored < 2.01)
        return stored;
    if (! userArea)
        return 1.0;
    // A 1280 by 720 area and a 1000 by 800 page give 1.126 and 0.774, so the height decides.
    const auto m = std::min (userArea->getWidth() * 0.88 / width, userArea->getHeight() * 0.86 / height);
    return m < 0.4 ? 0.4 : std::min (m, 1.0);
}

juce::String hostFolderName (const juce::String& hostFileName)
{
    juce::String name;
    // "Host 12.3" becomes "Host123-a"; a name with no such characters becomes "-a".
    for (auto c : hostFileName)
        if (name.length() < 40 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            name += juce::String::charToString (c);
    return name + "-a";
}

juce::File webViewDataFolder()
{
    // ~/Library on macOS, the XDG config folder on Linux.
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #if JUCE_MAC
    folder = folder.getChildFile ("Application Support");
   #endif
    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension();
    return folder.getChildFile ("Orvel Audios").getChildFile ("WebView").getChildFile (hostFolderName (host));
}

ShellEditor::ShellEditor (ShellProcessor& processor)
    : juce::AudioProcessorEditor (processor), proc (processor)
{
    events = std::make_unique<EditorEvents> (proc, [this] { sendState (true); }, [this] (double z) { zoom (z); });

    const auto dataFolder = webViewDataFolder();
    dataFolder.createDirectory();

    using Options = WebBrowserComponent::Options;
    const auto options = Options {}
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2 {}
                                     .withUserDataFolder (dataFolder)
                                     .withBackgroundColour (background))
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([&config = proc.config] (const juce::String& path) { return serveResource (config, path); })
        .withEventListener ("orvel", [this] (const juce::var& payload) { events->handle (payload); })
        .withLatestOnlyEvent (stateEventId);

    web = std::make_unique<WebBrowserComponent> (options);
    addAndMakeVisible (*web);

    const auto w = proc.config.editorWidth, h = proc.config.editorHeight;
    setResizable (true, false);
    if (auto* constrainer = getConstrainer())
    {
        constrainer->setFixedAspectRatio (static_cast<double> (w) / h);
        // From 40 % to 200 % of the design size, in whole pixels.
        constrainer->setSizeLimits (2 * w / 5, 2 * h / 5, 2 * w, 2 * h);
    }

    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const auto s = initialScale (proc.winScale.load(), userArea, w, h);
    // This calls resized(), which places the web view and stores the scale, so the view has to
    // exist by now.
    setSize (juce::roundToInt (w * s), juce::roundToInt (h * s));

    web->goToURL (WebBrowserComponent::getResourceProviderRoot());
    startTimer (timerMs);
}

ShellEditor::~ShellEditor()
{
    // No tick may reach the view while it is being taken down, and the host must not be left with
    // a parameter still held.
    stopTimer();
    events->endAllGestures();
    // Members die in reverse order, which would destroy the event handler before the view whose
    // listener uses it.
    web.reset();
}

void ShellEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void ShellEditor::resized()
{
    if (web != nullptr)
        web->setBounds (0, 0, getWidth(), getHeight());
    // Widths below 51 are not stored, so a collapsed window leaves the last scale as it was.
    if (getWidth() >= 51)
        proc.winScale.store (static_cast<double> (getWidth()) / proc.config.editorWidth);
}

void ShellEditor::timerCallback()
{
    const auto version = proc.stateVersion.load();
    // A changed version adds the face text. A change noted before the page is ready is covered by
    // the full state sent on "ready".
    sendState (version != lastLoadCount);
    lastLoadCount = version;
}

void ShellEditor::zoom (double scale)
{
    setSize (juce::roundToInt (proc.config.editorWidth * scale), juce::roundToInt (proc.config.editorHeight * scale));
}

void ShellEditor::sendState (bool withUi)
{
    // Returning before buildState() matters, since building a state takes the peak from the
    // processor.
    if (web == nullptr || ! events->isReady())
        return;
    web->emitEventIfBrowserIsVisible (stateEventId, buildState (proc, withUi));
}

} // namespace orvel
