#pragma once

#include <juce_core/juce_core.h>

namespace check
{

/** What every host does before it loads plug-ins that open windows: Xlib made ready for threads, and an X error
    handler that notes errors instead of Xlib's default, which ends the process on the first one. Plug-ins built
    with the framework install no handler of their own in a host, and their windowing code meets harmless errors
    where no window manager runs (e.g. a property read with the "WM_STATE" atom, which only a window manager
    creates). Call first thing in main, before any thread or display connection exists. */
void hostXErrors();

/** Puts the handler back in front should a window system (the framework's own, or a plug-in's copy of it) have
    replaced it when it started, and chains to the replacement. The framework installs one only in a standalone
    application; in this program it swaps it just for its shared-memory probe and puts it back. Call after
    anything that may open a display. */
void keepCountingXErrors();

/** The X errors seen so far, as "none" or e.g. "3 (error 5 on request 20 x3)". */
juce::String xErrorsSeen();

} // namespace check
