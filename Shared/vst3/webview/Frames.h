#pragma once

// The channel between the plug-in and its web view helper: a stream socket carrying frames
// "u32 length | u8 type | payload", length counting the type byte and the payload, in host byte order.
// Shared by both sides; plain C++ only.

#include <cstdint>
#include <cstring>
#include <string>

namespace orvel::webview
{

enum class Frame : std::uint8_t
{
    // helper to plug-in
    window = 'W',         // u64 X window id of the plug to embed
    request = 'R',        // u32 request id, then the full URI
    event = 'E',          // JSON text {"id": ..., "payload": ...} posted by the page
    loaded = 'L',         // the page finished loading
    webProcessGone = 'P', // the web process ended; the helper reloads the page

    // plug-in to helper
    answer = 'A',         // u32 request id, u16 status, u16 MIME length, MIME, body
    script = 'S',         // script to run in the page
    latestScript = 'T',   // the same, for a stream of states: one still waiting for the page is replaced
                          // by a newer one
    load = 'G',           // address to load
    focus = 'F',          // the keyboard came in with Tab ("first") or Shift+Tab ("last"): the page's first or
                          // last control takes the focus
    quit = 'Q'
};

// The page's event (id) that hands the keyboard back to the plug-in's window: Tab on the page's last control,
// or Shift+Tab ({"back": true}) on its first.
constexpr const char* tabOutEventId = "__orvelTabOut";

constexpr std::uint32_t maxFrameBytes = 64u * 1024u * 1024u;
constexpr int channelFd = 3;   // the helper's end of the socket

inline void putBytes (std::string& out, const void* data, std::size_t size)
{
    out.append (static_cast<const char*> (data), size);
}

template <typename T>
void putValue (std::string& out, T value)
{
    putBytes (out, &value, sizeof (T));
}

template <typename T>
T getValue (const char* data)
{
    T value;
    std::memcpy (&value, data, sizeof (T));
    return value;
}

inline std::string makeFrame (Frame type, const std::string& payload)
{
    std::string out;
    putValue (out, static_cast<std::uint32_t> (payload.size() + 1));
    putValue (out, static_cast<std::uint8_t> (type));
    out += payload;
    return out;
}

/** Takes one complete frame off the front of buffer; false while more bytes are needed. A length of 0
    or above maxFrameBytes sets broken. */
inline bool takeFrame (std::string& buffer, Frame& type, std::string& payload, bool& broken)
{
    if (buffer.size() < 4)
        return false;

    const auto length = getValue<std::uint32_t> (buffer.data());
    if (length == 0 || length > maxFrameBytes)
    {
        broken = true;
        return false;
    }
    if (buffer.size() < 4 + std::size_t (length))
        return false;

    type = static_cast<Frame> (static_cast<std::uint8_t> (buffer[4]));
    payload.assign (buffer, 5, length - 1);
    buffer.erase (0, 4 + std::size_t (length));
    return true;
}

} // namespace orvel::webview
