/*
 * Passes a noise profile from the face's side to the processing side, and to and from saved text.
 * giveProfile() and forgetProfile() first change the face's copy under faceProfileLock, then leave
 * a command under pendingLock; takePending() later carries it out on the profile the processing
 * uses. A new command replaces one not yet taken, so a forget right after a give drops that
 * profile unused.
 */
#include "Engine.h"

#include <cmath>

namespace denoise
{

void Engine::useProfile (Win& w)
{
    if (! hasProfile)
        return;
    // Profile points per bin: a profile from 48 kHz has points 11.72 Hz apart, so bins 23.44 Hz
    // apart give a step of 2.
    const double step = w.binHz / (profFs / 2.0 / PROFILE_LAST);
    resample (profPow.data(), PROFILE_LAST, step, w.noise.data(), w.nb);
}

void Engine::takeProfile (const float* db, double profileFs)
{
    std::copy (db, db + PROFILE_POINTS, profileDb.begin());
    profFs = profileFs;
    hasProfile = true;
    for (int i = 0; i < PROFILE_POINTS; ++i)
        profPow[(size_t) i] = std::pow (10.0, profileDb[(size_t) i] / 10.0);
    if (current != nullptr)
        useProfile (*current);
}

void Engine::takePending (bool blocking)
{
    if (pendingCommand.load() == ProfileCommand::none)
        return;
    juce::SpinLock::ScopedTryLockType lock (pendingLock);
    if (! lock.isLocked())
    {
        if (! blocking)
            return;
        // The try-lock object still reports unlocked after this manual enter, which is how the end
        // of the method knows that it must exit by hand.
        pendingLock.enter();
    }
    const auto command = pendingCommand.exchange (ProfileCommand::none);
    if (command == ProfileCommand::take)
        takeProfile (pendingDb.data(), pendingFs);
    else if (command == ProfileCommand::forget)
        hasProfile = false;
    if (! lock.isLocked())
        pendingLock.exit();
}

void Engine::forgetProfile()
{
    {
        const juce::ScopedLock lock (faceProfileLock);
        hasFaceProfile = false;
    }
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    pendingCommand.store (ProfileCommand::forget);
}

void Engine::giveProfile (const float* db, double profileFs)
{
    {
        const juce::ScopedLock lock (faceProfileLock);
        hasFaceProfile = true;
        std::copy (db, db + PROFILE_POINTS, faceProfileDb.begin());
        faceProfileFs = profileFs;
        faceProfileSeconds = 0.0;
    }
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    std::copy (db, db + PROFILE_POINTS, pendingDb.begin());
    pendingFs = profileFs;
    pendingCommand.store (ProfileCommand::take);
}

juce::String Engine::saveState()
{
    // Fetches a finished learning result so that the text includes it. Done before faceProfileLock
    // is taken, because collect() takes resultLock first and that lock second.
    collect();
    const juce::ScopedLock lock (faceProfileLock);
    return hasFaceProfile ? profileText (faceProfileDb.data(), faceProfileFs) : juce::String();
}

void Engine::restoreState (const juce::String& text)
{
    std::array<float, PROFILE_POINTS> db {};
    double profileFs = 0.0;
    switch (readProfileText (text, db.data(), profileFs))
    {
        case StateText::clear:
            forgetProfile();
            break;
        case StateText::take:
            giveProfile (db.data(), profileFs);
            break;
        case StateText::ignore:
            break;
    }
}

} // namespace denoise
