#pragma once

// The full denoiser in Learned mode at 48 kHz, so that a profile given to it reaches the gain rule.

#include "FuzzSupport.h"

#include <Engine.h>
#include <Settings.h>

namespace orvel::fuzz
{

struct EngineRig
{
    // One hop of Balanced (512 samples at 48 kHz): every input is one analysed window, whatever the rig's
    // phase, and the state or message under test reaches it (the engine takes what is pending first).
    static constexpr int blockSize = 256, blocks = 2;

    EngineRig()
    {
        startJuce();
        settings = fxp::defaults();
        settings[fxp::MODE] = 0.0f;   // Learned
        engine.prepare (48000.0, blockSize, 2);
    }

    /** A few blocks of the test sound; the output must stay finite. */
    void run()
    {
        juce::AudioBuffer<float> io (2, blockSize);
        const auto& sound = testSound (blockSize * blocks);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                io.copyFrom (ch, 0, sound, ch, b * blockSize, blockSize);
            engine.process (io, settings.data(), orvel::HostInfo());
            ORVEL_FUZZ_CHECK (allFinite (io));
        }
    }

    /** What the engine reports to the face, with any pending profile answers, must be plain numbers. */
    void report()
    {
        juce::DynamicObject::Ptr data (new juce::DynamicObject());
        engine.report (*data);
        ORVEL_FUZZ_CHECK (allNumbersFinite (juce::var (data.get())));
    }

    /** A saved state reloads to the very same text. */
    void saveReloads()
    {
        const auto saved = engine.saveState();
        engine.restoreState (saved);
        ORVEL_FUZZ_CHECK (engine.saveState() == saved);
    }

    std::vector<float> settings;
    denoise::Engine engine;
};

} // namespace orvel::fuzz
