#include "Engine.h"

#include <fx/WideMath.h>

#include <array>
#include <cmath>

namespace denoise
{

namespace
{
constexpr double silentDb = -200.0;       // shown for bands out of range
constexpr double learnNeedSeconds = 0.5;
enum Band { bandIn = 0, bandOut, bandNoise };

struct BandValues
{
    double in = 0.0, gain = 0.0, out = 0.0, noise = 0.0;
};

double dbOf (double power)
{
    return 10.0 * std::log10 (power + 1e-20);
}

juce::var profileObject()
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "profile");
    return juce::var (object);
}
} // namespace

void Engine::publishBands (const Win& w, const double* nz)
{
    const double* psd = w.psd.data();
    const double* g = w.gain.data();
    const double* acc = w.acc.data();
    const bool listening = listenMix > 0.5;
    auto noiseAt = [&] (int k) { return learning ? acc[k] : nz[k]; };
    auto outAt = [&] (int k) { return listening ? psd[k] * (1.0 - g[k]) * (1.0 - g[k]) : psd[k] * g[k] * g[k]; };

    BandSnapshot values;
    values.refDb = w.refDb;
    std::array<double, BANDS> gainDb;   // the bands' mean squared gain, then its level in dB
    gainDb.fill (1.0);
    for (int b = 0; b < BANDS; ++b)
    {
        const int lo = w.bLo[(size_t) b], hi = w.bHi[(size_t) b];
        values.inRange[(size_t) b] = lo >= 0;
        if (lo < 0)
        {
            values.gainDb[(size_t) b] = 0.0f;
            continue;
        }
        BandValues v;
        if (hi == -2)
        {
            const double t = w.bFr[(size_t) b], u = 1.0 - t;
            v.in = psd[lo] * u + psd[lo + 1] * t;
            v.gain = g[lo] * g[lo] * u + g[lo + 1] * g[lo + 1] * t;
            v.out = outAt (lo) * u + outAt (lo + 1) * t;
            v.noise = noiseAt (lo) * u + noiseAt (lo + 1) * t;
        }
        else
        {
            for (int k = lo; k <= hi; ++k)
            {
                v.in += psd[k];
                v.gain += g[k] * g[k];
                v.out += outAt (k);
                v.noise += noiseAt (k);
            }
            const int count = hi - lo + 1;
            v.in /= count;
            v.gain /= count;
            v.out /= count;
            v.noise /= count;
        }
        if (learning)
            v.noise = w.cnt > 0 ? v.noise / w.cnt : 0.0;

        values.power[bandIn][(size_t) b] = v.in;
        values.power[bandOut][(size_t) b] = v.out;
        values.power[bandNoise][(size_t) b] = v.noise;
        gainDb[(size_t) b] = v.gain + 1e-10;
    }

    orvel::fx::log10s (gainDb.data(), gainDb.data(), BANDS);
    double reduction = 0.0;
    int inRange = 0;
    for (size_t b = 0; b < (size_t) BANDS; ++b)
    {
        if (! values.inRange[b])
            continue;
        gainDb[b] *= 10.0;
        values.gainDb[b] = (float) gainDb[b];
        reduction += -gainDb[b];
        ++inRange;
    }
    windowReduction = inRange > 0 ? std::max (0.0, reduction / inRange) : 0.0;

    const juce::SpinLock::ScopedTryLockType lock (snapshotLock);
    if (lock.isLocked())
    {
        bandSnapshot = values;
        snapshotFresh = true;
    }
}

void Engine::publishScalars()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    shownReduction.store ((float) windowReduction, relaxed);
    shownLearning.store (learning, relaxed);
    shownLearnSeconds.store ((float) (current->cnt * current->hopT), relaxed);
    shownProfile.store (hasProfile, relaxed);
    shownAdaptive.store (useAdaptive, relaxed);
    shownSize.store (current->size, relaxed);
}

void Engine::collect()
{
    if (! resultReady.load())
        return;
    const juce::SpinLock::ScopedLockType lock (resultLock);
    resultReady.store (false);
    if (resultKind == LearnOutcome::learned)
    {
        const juce::ScopedLock faceLock (faceProfileLock);
        std::copy (resultDb.begin(), resultDb.end(), faceProfileDb.begin());
        faceProfileFs = resultFs;
        faceProfileSeconds = resultSeconds;
        hasFaceProfile = true;
        learnOutcome.store (LearnOutcome::learned);
    }
    else if (resultKind == LearnOutcome::tooShort)
    {
        shortSeconds.store ((float) resultSeconds);
        learnOutcome.store (LearnOutcome::tooShort);
    }
    else
    {
        learnOutcome.store (LearnOutcome::nothingHeard);
    }
}

void Engine::extra (juce::DynamicObject& data)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    data.setProperty ("reduction", (double) shownReduction.load (relaxed));
    data.setProperty ("learning", shownLearning.load (relaxed));
    data.setProperty ("learnT", (double) shownLearnSeconds.load (relaxed));
    data.setProperty ("prof", shownProfile.load (relaxed));
    data.setProperty ("auto", shownAdaptive.load (relaxed));
    data.setProperty ("size", shownSize.load (relaxed));

    BandSnapshot snapshot;
    bool fresh = false;
    {
        const juce::SpinLock::ScopedLockType lock (snapshotLock);
        std::swap (fresh, snapshotFresh);
        if (fresh)
            snapshot = bandSnapshot;
    }
    if (fresh)
    {
        std::array<std::array<float, BANDS>, 3> levels;
        for (size_t row = 0; row < levels.size(); ++row)
            for (size_t b = 0; b < (size_t) BANDS; ++b)
                levels[row][b] = snapshot.inRange[b] ? (float) (dbOf (snapshot.power[row][b]) - snapshot.refDb)
                                                     : (float) silentDb;
        data.setProperty ("sIn", orvel::fx::asArray (levels[bandIn].data(), BANDS));
        data.setProperty ("sOut", orvel::fx::asArray (levels[bandOut].data(), BANDS));
        data.setProperty ("sNoise", orvel::fx::asArray (levels[bandNoise].data(), BANDS));
        data.setProperty ("sGain", orvel::fx::asArray (snapshot.gainDb.data(), BANDS));
    }

    collect();
    juce::Array<juce::var> posts;
    const auto outcome = learnOutcome.exchange (LearnOutcome::none);
    if (outcome == LearnOutcome::nothingHeard || outcome == LearnOutcome::tooShort)
    {
        auto failed = profileObject();
        failed.getDynamicObject()->setProperty ("empty", true);
        if (outcome == LearnOutcome::tooShort)
        {
            failed.getDynamicObject()->setProperty ("short", true);
            failed.getDynamicObject()->setProperty ("seconds", (double) shortSeconds.load());
            failed.getDynamicObject()->setProperty ("need", learnNeedSeconds);
        }
        posts.add (failed);
    }
    if (outcome == LearnOutcome::learned)
        post (posts, true);
    else if (profileWanted.exchange (false))
        post (posts, false);

    if (! posts.isEmpty())
        data.setProperty ("post", posts);
}

void Engine::post (juce::Array<juce::var>& posts, bool withSeconds)
{
    const juce::ScopedLock lock (faceProfileLock);
    auto answer = profileObject();
    auto* object = answer.getDynamicObject();
    if (hasFaceProfile)
    {
        object->setProperty ("fs", faceProfileFs);
        object->setProperty ("db", orvel::fx::asArray (faceProfileDb.data(), PROFILE_POINTS));
        if (withSeconds)
            object->setProperty ("seconds", faceProfileSeconds);
        else
            object->setProperty ("quiet", true);
        posts.add (answer);
    }
    else if (! withSeconds)
    {
        object->setProperty ("none", true);
        posts.add (answer);
    }
}

void Engine::idle (const float* params)
{
    juce::ignoreUnused (params);
    collect();
}

} // namespace denoise
