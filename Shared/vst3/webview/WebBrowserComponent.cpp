#include "WebBrowserComponent.h"
#include "Frames.h"
#include "HelperProcess.h"

#include <engine/SafeJson.h>

#include <juce_gui_extra/juce_gui_extra.h>

namespace orvel
{

namespace
{

constexpr const char* scheme = "orvel";

juce::String cssColour (juce::Colour c)
{
    return "#" + c.toDisplayString (false);
}

} // namespace

using Options = WebBrowserComponent::Options;

Options::WinWebView2 Options::WinWebView2::withUserDataFolder (const juce::File& folder) const
{
    auto o = *this;
    o.userDataFolder = folder;
    return o;
}

Options::WinWebView2 Options::WinWebView2::withBackgroundColour (juce::Colour colour) const
{
    auto o = *this;
    o.backgroundColour = colour;
    return o;
}

Options Options::withBackend (Backend b) const { auto o = *this; o.backend = b; return o; }
Options Options::withWinWebView2Options (const WinWebView2& w) const { auto o = *this; o.webView2 = w; return o; }
Options Options::withNativeIntegrationEnabled (bool e) const { auto o = *this; o.nativeIntegration = e; return o; }
Options Options::withKeepPageLoadedWhenBrowserIsHidden() const { auto o = *this; o.keepPageLoaded = true; return o; }

Options Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> origin) const
{
    auto o = *this;
    o.resourceProvider = std::move (provider);
    o.allowedOrigin = std::move (origin);
    return o;
}

Options Options::withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const
{
    auto o = *this;
    o.eventListeners.emplace_back (eventId, std::move (listener));
    return o;
}

Options Options::withLatestOnlyEvent (const juce::Identifier& eventId) const
{
    auto o = *this;
    o.latestOnlyEvents.push_back (eventId);
    return o;
}

class WebBrowserComponent::Backend : public webview::HelperProcess
{
public:
    using HelperProcess::HelperProcess;
};

// The embedded window lives in the top-level window's coordinates, and the framework places it again only when
// the embedding component itself moves or changes size. When a parent moves instead (the application's notice
// bar shown or hidden above the editor), the window would stay behind, cut off and leaving a gap; this follows
// every move of this component or any of its parents within the top-level window.
class WebBrowserComponent::PlacementWatch : public juce::ComponentMovementWatcher
{
public:
    explicit PlacementWatch (WebBrowserComponent& o) : ComponentMovementWatcher (&o), owner (o) {}

    using ComponentMovementWatcher::componentMovedOrResized;
    using ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized (bool, bool) override { owner.placeEmbedded(); }
    void componentPeerChanged() override { owner.placeEmbedded(); }
    void componentVisibilityChanged() override {}

private:
    WebBrowserComponent& owner;
};

// The helper's window, embedded. Tab and Shift+Tab hand the keyboard over both ways: at the page's last control
// Tab leaves it for the next control of the window (and Shift+Tab at its first for the previous one), and
// coming back with Tab lands on the page's first control, with Shift+Tab on its last. The framework would ask
// for the first either way; the page is given the keyboard with its focus where it was and then moved here.
class WebBrowserComponent::Embed : public juce::XEmbedComponent
{
public:
    Embed (unsigned long windowId, std::function<void (bool last)> tabbedIn)
        : XEmbedComponent (windowId, true, false), onTabbedIn (std::move (tabbedIn)) {}

protected:
    void focusGained (FocusChangeType cause) override
    {
        XEmbedComponent::focusGained (focusChangedDirectly);
        if (cause == focusChangedByTabKey && onTabbedIn)
            onTabbedIn (juce::ModifierKeys::currentModifiers.isShiftDown());
    }

private:
    std::function<void (bool)> onTabbedIn;
};

WebBrowserComponent::WebBrowserComponent (const Options& o)
    : options (o)
{
    setOpaque (true);
    placementWatch = std::make_unique<PlacementWatch> (*this);

    webview::HelperCallbacks callbacks;
    callbacks.windowReady = [this] (unsigned long id) { embedWindow (id); };
    callbacks.pageEvent = [this] (const juce::String& json) { dispatchEvent (json); };
    callbacks.ended = [this]
    {
        showFault (embedded != nullptr ? "The face has closed. Reopen the window to show it again."
                                       : "The face cannot be shown: its web view helper did not start.");
    };
    backend = std::make_unique<Backend> (options.resourceProvider, std::move (callbacks));

    juce::StringArray args { "--scheme", scheme, "--root", getResourceProviderRoot(),
                             "--background", cssColour (options.webView2.backgroundColour) };
    const auto data = options.webView2.userDataFolder;
    if (data != juce::File() && data.isDirectory())
        args.addArray ({ "--data", data.getFullPathName() });

    if (! backend->start (webview::HelperProcess::findExecutable(), args))
    {
        backend.reset();
        showFault ("The face cannot be shown: its web view helper is missing.");
    }
}

WebBrowserComponent::~WebBrowserComponent()
{
    placementWatch.reset();
    releaseEmbedded();   // let go of the helper's window before the helper quits
    backend.reset();
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return juce::String (scheme) + "://app/";
}

void WebBrowserComponent::goToURL (const juce::String& url)
{
    if (backend != nullptr)
        backend->load (url);
}

void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    if (! isVisible() || backend == nullptr)
        return;
    const auto& latest = options.latestOnlyEvents;
    backend->runScript ("window.__JUCE__&&window.__JUCE__.backend.emitByBackend("
                            + juce::JSON::toString (juce::var (eventId.toString()), true) + ","
                            + juce::JSON::toString (payload, true) + ");undefined",
                        std::find (latest.begin(), latest.end(), eventId) != latest.end());
}

bool WebBrowserComponent::isAvailable() const
{
    return backend != nullptr;
}

void WebBrowserComponent::dispatchEvent (const juce::String& json)
{
    const auto message = orvel::parseJson (json);
    const auto id = message.getProperty ("id", {}).toString();
    const auto payload = message.getProperty ("payload", {});
    if (id == webview::tabOutEventId)
    {
        if (embedded != nullptr && embedded->hasKeyboardFocus (false))
            embedded->moveKeyboardFocusToSibling (! (bool) payload.getProperty ("back", false));
        return;
    }
    if (! options.nativeIntegration || id.isEmpty())
        return;
    for (const auto& [eventId, listener] : options.eventListeners)
        if (eventId.toString() == id && listener)
            listener (payload);
}

void WebBrowserComponent::embedWindow (unsigned long windowId)
{
    releaseEmbedded();
    auto embed = std::make_unique<Embed> (windowId, [this] (bool last)
    {
        if (backend != nullptr)
            backend->focusControl (last);
    });
    addAndMakeVisible (*embed);
    embedded = std::move (embed);
    resized();
}

// The embedding component answers a resize of the helper's window with a message that holds its own address, so
// deleting it before that message is delivered makes the message touch freed memory (a host that opens and closes
// the editor quickly crashed this way). The window is let go of first, after which no new such message is posted,
// and the component is deleted by a message queued behind any it already posted. Should the message loop end
// before that, the component is left alone rather than deleted after the window system is gone.
void WebBrowserComponent::releaseEmbedded()
{
    if (embedded == nullptr)
        return;
    if (auto* embed = dynamic_cast<juce::XEmbedComponent*> (embedded.get()))
        embed->removeClient();
    removeChildComponent (embedded.get());
    juce::MessageManager::callAsync ([embed = embedded.release()] { delete embed; });
}

void WebBrowserComponent::showFault (const juce::String& message)
{
    releaseEmbedded();
    backend.reset();
    fault = message;
    repaint();
}

void WebBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (options.webView2.backgroundColour);
    if (fault.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.setFont (15.0f);
        g.drawFittedText (fault, getLocalBounds().reduced (24), juce::Justification::centred, 3);
    }
}

void WebBrowserComponent::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
    placeEmbedded();
}

void WebBrowserComponent::placeEmbedded()
{
    if (auto* embed = dynamic_cast<juce::XEmbedComponent*> (embedded.get()))
        embed->updateEmbeddedBounds();
}

} // namespace orvel
