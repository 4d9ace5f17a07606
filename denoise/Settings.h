#pragma once

#include <engine/OrvelConfig.h>

namespace fxp
{

/** Positions of the full noise reducer's settings in its parameter block. */
enum Setting
{
    // dB, 0 ... 40 (default 12): the deepest cut, where only noise is heard. More removes more noise,
    // but beyond about 20 dB the rest of the noise starts to sound watery (musical noise).
    REDUCTION = 0,
    // dB, -12 ... 18 (default 4): how far above the noise a bin must stand to count as signal. Higher
    // catches more noise in busy passages but thins quiet detail (reverb tails, breaths); lower keeps
    // detail and lets more noise through.
    THRESHOLD,
    // %, 0 ... 100 (default 50): steadying of the gains in time and across neighbouring bins. More gives
    // fewer musical-noise artefacts but smears fast transients and narrow tones.
    SMOOTHING,
    // ms, 0 ... 500 (default 120): how fast an opened gain closes again. Longer keeps decays natural but
    // lets noise trail after each note; shorter gates the noise tightly but can pump.
    RELEASE,
    // %, -100 ... 100 (default 0): share of the reduction taken at the top (+) or bottom (-); tilt
    // towards where the noise is (hiss up, hum and rumble down) to spare the other end.
    TILT,
    MIX,           // %, 0 ... 100 (default 100): processed against delay-aligned dry
    OUT,           // dB, -24 ... 24 (default 0): output gain
    // 0 Learned, 1 Adaptive (default Learned): the noise is a learned profile, or a floor tracked all
    // the time. Learned is exact for steady noise; Adaptive follows noise that changes but may take
    // some of a long held tone for noise.
    MODE,
    // 0 Fast, 1 Balanced, 2 Fine (default Balanced): window length 1024 / 2048 / 4096 samples at 48 kHz.
    // Finer resolves noise between close harmonics better, at more latency and blurrier transients.
    QUALITY,
    BYPASS,        // toggle
    COUNT
};

/** The full noise reducer's ten settings, in block order; a fresh list on every call. */
std::vector<orvel::ParamSpec> list();

/** The defaults of list(), as a parameter block. */
std::vector<float> defaults();

} // namespace fxp
