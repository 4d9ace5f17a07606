#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class ShellProcessor;

/** The "orvelState" payload: parameters, engine report, meters (taking the peak), transport, and with
    withUi the face text, sample rate and standalone flag. */
juce::var buildState (ShellProcessor& processor, bool withUi);

} // namespace orvel
