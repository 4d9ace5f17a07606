#pragma once

#include "OrvelEngine.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

/** One parameter of a plug-in description. Values are plain: a number in its unit, a choice's index,
    a toggle's 0 or 1 (on above 0.5). */
struct ParamSpec
{
    enum Kind { number = 0, choice = 1, toggle = 2 };
    enum Scale { automatic = 0, linear = 1, logarithmic = 2, time = 3, decibel = 4 };

    juce::String id;
    juce::String name;
    int kind = number;
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;
    juce::StringArray choices;
    juce::String unit;
    int scale = automatic;

    /** The scale the host-facing range uses, 1 ... 4; chosen from the unit when scale is 0. */
    int mapping() const;
};

/** Everything that makes one plug-in of the family what it is. The shell reads nothing else. */
struct Config
{
    int editorWidth = 900;
    int editorHeight = 660;
    std::vector<ParamSpec> params;
    juce::String bypassId = "bypass";
    bool engineBypass = false;   // the engine applies the bypass; the shell's crossfade stays processed
    bool sidechain = false;
    bool wantsMidi = false;
    bool instrument = false;
    bool midiEffect = false;
    const char** resourceNames = nullptr;
    int resourceCount = 0;
    const char* (*getResource) (const char* name, int& sizeInBytes) = nullptr;
    const char* (*getResourceFilename) (const char* name) = nullptr;
    std::function<std::unique_ptr<Engine>()> makeEngine;
};

/** The description of the plug-in being built; a fresh value on every call. */
Config describePlugin();

} // namespace orvel
