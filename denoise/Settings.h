#pragma once

#include "../Shared/vst3/OrvelConfig.h"

namespace fxp
{

/** Positions of the full noise reducer's settings in its parameter block. */
enum Setting
{
    REDUCTION = 0, // dB, 0 ... 40: the deepest cut
    THRESHOLD,     // dB, -12 ... 18: how far above the noise a bin must stand to count as signal
    SMOOTHING,     // %, 0 ... 100: steadying in time and width across bins
    RELEASE,       // ms, 0 ... 500: how fast an opened gain closes again
    TILT,          // %, -100 ... 100: share of the reduction taken at the top (+) or bottom (-)
    MIX,           // %, processed against delay-aligned dry
    OUT,           // dB, -24 ... 24
    MODE,          // 0 Learned, 1 Adaptive
    QUALITY,       // 0 Fast, 1 Balanced, 2 Fine
    BYPASS,        // toggle
    COUNT
};

/** The full noise reducer's ten settings, in block order; a fresh list on every call. */
std::vector<orvel::ParamSpec> list();

/** The defaults of list(), as a parameter block. */
std::vector<float> defaults();

} // namespace fxp
