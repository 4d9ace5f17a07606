/*
 * Stores the face's switches as atomic flags that run() reads at its next block, and checks a
 * received profile in full before passing it on.
 */
#include "Engine.h"

#include <cmath>

// What the face sends the engine: its learn and listen switches, and profile requests and profiles.
namespace denoise
{

void Engine::faceSetting (const juce::String& key, const juce::var& value)
{
    if (key == "learn")
        faceLearn.store ((bool) value);
    else if (key == "listen")
        faceListen.store ((bool) value);
}

void Engine::other (const juce::var& msg)
{
    const auto type = msg["type"].toString();
    if (type == "wantProfile")
    {
        profileWanted.store (true);
        return;
    }
    if (type != "profile")
        return;

    if ((bool) msg["clear"])
    {
        forgetProfile();
        return;
    }

    const auto* db = msg["db"].getArray();
    const double profileFs = (double) msg["fs"];
    // Written as a negated range test so that a NaN rate is refused too.
    if (db == nullptr || db->size() != PROFILE_POINTS || ! (profileFs >= LOWEST_RATE && profileFs <= HIGHEST_RATE))
        return;
    // Collected locally, so one bad element drops the whole message and no partial profile gets
    // through.
    std::array<float, PROFILE_POINTS> levels {};
    for (int i = 0; i < PROFILE_POINTS; ++i)
    {
        const auto& element = db->getReference (i);
        // A var holding text or a boolean would otherwise convert to a number without complaint.
        if (! (element.isInt() || element.isInt64() || element.isDouble()))
            return;
        const double level = (double) element;
        if (! (std::abs (level) < LARGEST_LEVEL))
            return;
        levels[(size_t) i] = faceLevel (level);
    }
    giveProfile (levels.data(), profileFs);
}

} // namespace denoise
