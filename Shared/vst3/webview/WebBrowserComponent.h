#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{

/** A web page shown inside a component, with its files served from memory and events both ways.
    Shaped like the framework's WebBrowserComponent of later releases, which this build lacks. On
    Linux the page lives in a helper process (GTK + WebKitGTK) whose window is embedded here. */
class WebBrowserComponent : public juce::Component
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    /** Request path ("/", "/index.html?v=3", ...) to the file to answer, or nothing for a 404.
        Called on a background thread; it must be stateless. */
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;
    using NativeEventListener = std::function<void (const juce::var& payload)>;

    class Options
    {
    public:
        enum class Backend { defaultBackend, webview2 };

        /** Windows settings; on Linux the data folder gives the page persistent local storage and
            the colour is painted before the page draws. */
        class WinWebView2
        {
        public:
            WinWebView2 withUserDataFolder (const juce::File& folder) const;
            WinWebView2 withBackgroundColour (juce::Colour colour) const;

            juce::File userDataFolder;
            juce::Colour backgroundColour = juce::Colours::white;
        };

        Options withBackend (Backend b) const;
        Options withWinWebView2Options (const WinWebView2& options) const;
        Options withNativeIntegrationEnabled (bool enabled = true) const;
        Options withKeepPageLoadedWhenBrowserIsHidden() const;
        Options withResourceProvider (ResourceProvider provider,
                                      std::optional<juce::String> allowedOrigin = std::nullopt) const;
        Options withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const;
        /** Events of this id carry the latest state of something: while the page is busy, one still
            waiting for it is replaced by a newer one instead of queueing up. */
        Options withLatestOnlyEvent (const juce::Identifier& eventId) const;

        Backend backend = Backend::defaultBackend;
        WinWebView2 webView2;
        bool nativeIntegration = false;
        bool keepPageLoaded = false;
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
        std::vector<juce::Identifier> latestOnlyEvents;
    };

    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    /** The address whose requests reach the resource provider. */
    static juce::String getResourceProviderRoot();

    void goToURL (const juce::String& url);

    /** Delivers payload to the page's listeners of eventId, unless this component is hidden. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** False once the page cannot be shown (helper missing or ended); a short message then shows. */
    bool isAvailable() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    class Backend;

private:
    class PlacementWatch;
    class Embed;

    void dispatchEvent (const juce::String& json);
    void showFault (const juce::String& message);
    void embedWindow (unsigned long windowId);
    void releaseEmbedded();
    void placeEmbedded();

    Options options;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<juce::Component> embedded;
    std::unique_ptr<PlacementWatch> placementWatch;
    juce::String fault;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

} // namespace orvel
