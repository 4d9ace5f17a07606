#pragma once

#include <juce_core/juce_core.h>

namespace denoise
{

/** A noise profile: PROFILE_POINTS levels in dB on the engine's power scale, evenly spaced from 0 Hz to
    half the sample rate it was measured at, so it fits every window size and sample rate. */
inline constexpr int PROFILE_POINTS = 2049;
inline constexpr int PROFILE_LAST = PROFILE_POINTS - 1;
inline constexpr double LOWEST_RATE = 8000.0, HIGHEST_RATE = 768000.0;   // Hz, a profile's sample rate
inline constexpr double LARGEST_LEVEL = 1e6;   // dB; a level this large or larger marks a corrupt profile

/** Reads src (points 0 ... last) at count positions `step` source points apart into dst. Where a step
    spans more than one source point, each value is the mean of ceil(step) reads spread evenly over the
    step; otherwise the single read is linearly interpolated. Reads beyond the ends hold the end value. */
void resample (const double* src, int last, double step, double* dst, int count);

/** 10 log10 (power + 1e-20), rounded to 0.01 dB half away from zero, held within -200 ... 60 dB. */
float profileLevel (double power);

/** A level given by the face: below -200 dB reads -200, otherwise capped at 60 dB and rounded to 0.01 dB. */
float faceLevel (double db);

/** The engine state text: "orvelprof1", the sample rate and PROFILE_POINTS levels, each with two
    decimals, separated by single spaces. */
juce::String profileText (const float* db, double fs);

enum class StateText
{
    clear,   // not a profile text (wrong tag or count): forget the profile
    ignore,  // a profile text with a rate or a level out of range: change nothing
    take     // db and fs hold the profile, levels held within -200 ... 60 dB
};

/** Reads an engine state text; db receives PROFILE_POINTS levels when the result is take. */
StateText readProfileText (const juce::String& text, float* db, double& fs);

} // namespace denoise
