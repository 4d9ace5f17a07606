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
        for (int b = 0; b < blocks; ++b)
        {
            nextTestBlock (io);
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

    /** Whether the state the engine saves differs from what it saved at the previous call. */
    bool savedStateChanged()
    {
        auto saved = engine.saveState();
        if (sameText (saved, lastSaved))
            return false;
        lastSaved = std::move (saved);
        return true;
    }

    /** A saved state reloads to the very same text. What the reload gives depends on the text alone, so
        each text is checked once, when the engine first saves it; the inputs that leave the state as it
        was (most of them) cost one save. */
    void saveReloads()
    {
        const auto saved = engine.saveState();
        if (sameText (saved, lastReloaded))
            return;
        engine.restoreState (saved);
        ORVEL_FUZZ_CHECK (sameText (engine.saveState(), saved));
        lastReloaded = saved;
    }

    std::vector<float> settings;
    denoise::Engine engine;
    juce::String lastSaved { "(none)" }, lastReloaded { "(none)" };
};

} // namespace orvel::fuzz
