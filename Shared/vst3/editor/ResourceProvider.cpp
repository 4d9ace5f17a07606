/*
 * Answers the web view's requests from the file table in the config. serveResource() strips a
 * request to its bare file name, compares that with the table's file names, and copies the bytes
 * out with the type mimeTypeFor() gives. Folders in the request play no part.
 */
#include "ResourceProvider.h"
#include "../engine/OrvelConfig.h"

namespace orvel
{

juce::String mimeTypeFor (const juce::String& fileName)
{
    // Order does not matter here: "data.json" does not end in ".js".
    static const std::pair<const char*, const char*> types[] = {
        { ".html", "text/html" },   { ".css", "text/css" },    { ".js", "text/javascript" },
        { ".woff2", "font/woff2" }, { ".png", "image/png" },   { ".svg", "image/svg+xml" },
        { ".jpg", "image/jpeg" },   { ".json", "application/json" }
    };
    for (const auto& [suffix, type] : types)
        if (fileName.endsWithIgnoreCase (suffix))
            return type;
    return "application/octet-stream";
}

std::optional<WebBrowserComponent::Resource> serveResource (const Config& config, const juce::String& path)
{
    // The last "/" is found before the query is cut, so "/x.js?a=/b" names "b".
    auto name = path.fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    // Both "/" and "/page/?v=3" leave an empty name.
    if (name.isEmpty())
        name = "index.html";

    if (config.resourceNames == nullptr || config.getResource == nullptr || config.getResourceFilename == nullptr)
        return std::nullopt;

    for (int i = 0; i < config.resourceCount; ++i)
    {
        // The table is listed by resource name, so each is turned into its file name first; the
        // comparison is case-sensitive.
        const auto* served = config.getResourceFilename (config.resourceNames[i]);
        if (served == nullptr || name != juce::String::fromUTF8 (served))
            continue;

        int size = 0;
        const auto* bytes = config.getResource (config.resourceNames[i], size);
        WebBrowserComponent::Resource resource;
        // An empty file is still served, with no bytes, rather than reported as missing.
        if (bytes != nullptr && size > 0)
            resource.data.assign (reinterpret_cast<const std::byte*> (bytes),
                                  reinterpret_cast<const std::byte*> (bytes) + size);
        resource.mimeType = mimeTypeFor (name);
        return resource;
    }
    return std::nullopt;
}

} // namespace orvel
