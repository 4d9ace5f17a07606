#pragma once

#include "../engine/OrvelConfig.h"

namespace orvel
{

/** The host-facing range of a number parameter: logarithmic, square-law or linear by its mapping(). */
juce::NormalisableRange<float> rangeFor (const ParamSpec& spec);

/** The plain value the processor's parameter cell holds after a host sets `plain` through the 0 ... 1
    range, for number and toggle parameters (toggles read 0 or 1). Offline renders use it to run with
    exactly the values a host would. */
float hostRoundTrip (const ParamSpec& spec, float plain);

} // namespace orvel
