#pragma once

#include "../webview/WebBrowserComponent.h"

#include <optional>

namespace orvel
{

struct Config;

/** The page file for a request path ("/", "/index.html?v=3", "/any/folder/orvel-host.js"), from the
    description's embedded table; nothing when no served file name matches exactly. */
std::optional<WebBrowserComponent::Resource> serveResource (const Config& config, const juce::String& path);

/** MIME type chosen by the file name's extension, ignoring case. */
juce::String mimeTypeFor (const juce::String& fileName);

} // namespace orvel
