#include "XErrors.h"

#include <X11/Xlib.h>

#include <array>
#include <atomic>

namespace check
{

namespace
{

// One slot per kind of error, keyed by (error code, request code) + 1 so that 0 marks a free slot.
struct Seen
{
    std::atomic<int> key { 0 }, count { 0 };
};

std::array<Seen, 8> seen;
std::atomic<int> total { 0 };

// Called by Xlib with its display lock held: no X calls and no allocation here.
int noteError (Display*, XErrorEvent* event)
{
    ++total;
    const int key = (event->error_code << 8 | event->request_code) + 1;
    for (auto& s : seen)
    {
        int found = 0;
        if (s.key.compare_exchange_strong (found, key) || found == key)
        {
            ++s.count;
            break;
        }
    }
    return 0;
}

XErrorHandler xlibDefault = nullptr;
std::atomic<XErrorHandler> chained { nullptr };   // a handler installed after ours, still called

int noteAndChain (Display* display, XErrorEvent* event)
{
    noteError (display, event);
    const auto next = chained.load();
    return next != nullptr ? next (display, event) : 0;
}

} // namespace

void hostXErrors()
{
    XInitThreads();
    xlibDefault = XSetErrorHandler (noteAndChain);
}

void keepCountingXErrors()
{
    const auto current = XSetErrorHandler (noteAndChain);
    if (current != noteAndChain && current != xlibDefault && current != nullptr)
        chained = current;
}

juce::String xErrorsSeen()
{
    if (total == 0)
        return "none";
    juce::StringArray kinds;
    for (const auto& s : seen)
        if (const int key = s.key.load() - 1; key >= 0)
            kinds.add ("error " + juce::String (key >> 8) + " on request " + juce::String (key & 0xff) + " x"
                       + juce::String (s.count.load()));
    return juce::String (total.load()) + " (" + kinds.joinIntoString (", ") + ")";
}

} // namespace check
