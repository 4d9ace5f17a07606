#pragma once

#include "webview/WebBrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace orvel
{

struct Config;
class ShellProcessor;

/** The page file for a request path ("/", "/index.html?v=3", "/any/folder/orvel-host.js"), from the
    description's embedded table; nothing when no served file name matches exactly. */
std::optional<WebBrowserComponent::Resource> serveResource (const Config& config, const juce::String& path);

/** MIME type chosen by the file name's extension, ignoring case. */
juce::String mimeTypeFor (const juce::String& fileName);

/** The "orvelState" payload: parameters, engine report, meters (taking the peak), transport, and with
    withUi the face text, sample rate and standalone flag. */
juce::var buildState (ShellProcessor& processor, bool withUi);

/** The page's "orvel" events, applied to the processor. Owns the open parameter gestures. */
class EditorEvents
{
public:
    EditorEvents (ShellProcessor& processor, std::function<void()> onReady, std::function<void (double)> onZoom);

    void handle (const juce::var& payload);

    /** Ends every gesture the page began and did not end. */
    void endAllGestures();

    bool isReady() const { return ready; }
    const juce::StringArray& openGestures() const { return held; }

    static constexpr int maxIdLength = 64;       // characters

private:
    void setParameter (const juce::String& id, const juce::var& v);
    void grab (const juce::String& id, bool on);
    void zoom (double z);

    ShellProcessor& proc;
    std::function<void()> onReady;
    std::function<void (double)> onZoom;
    juce::StringArray held;
    bool ready = false;
};

/** The editor's opening scale: a stored scale inside (0.39, 2.01), else a fit of the display's user
    area (none: 1), at least 0.4 and at most 1. */
double initialScale (double stored, std::optional<juce::Rectangle<int>> userArea, int width, int height);

/** Folder name for a host application's file name: its ASCII letters and digits, at most 40, then "-a". */
juce::String hostFolderName (const juce::String& hostFileName);

/** Where the page keeps its local storage for the host that loaded the plug-in. */
juce::File webViewDataFolder();

} // namespace orvel
