/*
 * Carries each audio block through the noise reducer: samples enter the input ring of one window
 * state, finished ones leave its output ring, and each full hop triggers an analysis. start()
 * builds a window state per quality, and reset() and run() look for the one whose length equals
 * currentLatency(). A block first takes up profile and learning changes, because the settings
 * derived next depend on whether a profile is held. Listening is mixed in last, from the processed
 * and the dry samples.
 */
#include "Engine.h"

#include "Settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace denoise
{

namespace
{
constexpr double attackSeconds = 0.003;
constexpr double listenGlideSeconds = orvel::glideSeconds;
constexpr double snap = 1e-5;

/** A choice setting's index: rounded to the nearest integer (halves up), 0 for NaN. */
int choiceIndex (float value)
{
    const double rounded = std::floor ((double) value + 0.5);
    // Clamped before the cast, since converting a double beyond int's range is undefined. A value
    // of 7 becomes 3, which stays distinct from the real choices.
    return rounded == rounded ? (int) std::clamp (rounded, -1.0, 3.0) : 0;
}

// Remembers the last finite value in held and returns it when the new one is NaN or infinite.
float finiteOr (float value, float& held)
{
    if (std::isfinite (value))
        held = value;
    return held;
}
} // namespace

Engine::Engine() : orvel::fx::Processor (fxp::COUNT, fxp::MIX, fxp::OUT, fxp::BYPASS)
{
    faceProfileDb.assign ((size_t) PROFILE_POINTS, 0.0f);
    const auto defaults = fxp::defaults();
    // Seeded from the defaults, so a non-finite setting has a usable fallback before any finite
    // one has arrived.
    heldReduction = defaults[fxp::REDUCTION];
    heldThreshold = defaults[fxp::THRESHOLD];
}

Engine::~Engine() = default;

const Win* Engine::window (int quality) const
{
    return quality >= 0 && quality < 3 ? windows[(size_t) quality].get() : nullptr;
}

void Engine::start()
{
    for (int q = 0; q < 3; ++q)
        windows[(size_t) q] = std::make_unique<Win> (windowLength (QUALITY_SIZE[q], fs), QUALITY_SIZE[q], fs);
    current = windows[1].get();
    // The window state this pointed to, if any, was destroyed by the loop above.
    reductionOwed = nullptr;
    learning = false;
    useAdaptive = false;
    listenMix = 0.0;
    windowReduction = 0.0;
    thr = 2.5;
    beta = 0.9;
    soft = true;
    aAtt = 1.0;
    aRel = 0.2;
    derivedValid = false;

    profPow.assign ((size_t) PROFILE_POINTS, 0.0);
    profOut.assign ((size_t) PROFILE_POINTS, 0.0f);
    takePending (true);
    if (hasProfile)
        for (int i = 0; i < PROFILE_POINTS; ++i)
            profPow[(size_t) i] = std::pow (10.0, profileDb[(size_t) i] / 10.0);
}

int Engine::latencyFor()
{
    const int quality = settings != nullptr ? std::clamp (choiceIndex (settings[fxp::QUALITY]), 0, 2) : 0;
    return windowLength (QUALITY_SIZE[quality], fs);
}

void Engine::reset()
{
    Win* chosen = nullptr;
    for (auto& w : windows)
        if (w != nullptr && w->size == currentLatency())
            chosen = w.get();
    if (chosen == nullptr)
    {
        const int quality = settings != nullptr ? std::clamp (choiceIndex (settings[fxp::QUALITY]), 0, 2) : 0;
        chosen = windows[(size_t) quality].get();
    }
    // Dropped before enter(), whose first step would otherwise settle a reduction from before the
    // reset.
    windowReduction = 0.0;
    reductionOwed = nullptr;
    if (chosen != nullptr)
        enter (*chosen);
}

/** Makes w the window state in use, from silence. A learning pass that moves to another window state
    starts that state's segments afresh: those left there belong to an earlier pass. */
void Engine::enter (Win& w)
{
    settleReduction();   // before the clear takes the gains it reads
    // Must be read before current is replaced on the next line.
    const bool moved = current != &w;
    current = &w;
    current->clear();
    if (learning && moved)
        startSegments (w);
    useProfile (*current);
}

bool Engine::selectWindow()
{
    if (current != nullptr && current->size == currentLatency())
        return true;
    for (auto& w : windows)
    {
        if (w != nullptr && w->size == currentLatency())
        {
            enter (*w);
            return true;
        }
    }
    return false;
}

void Engine::run (double* left, double* right, int n)
{
    takePending (false);
    if (! selectWindow())
    {
        passDry (left, right, n);
        return;
    }

    const bool learn = faceLearn.load (std::memory_order_relaxed);
    const bool listen = faceListen.load (std::memory_order_relaxed);
    // Acts only when the switch changes. A change during a block that passed dry is caught later,
    // because learning still holds the old value.
    if (learn != learning)
    {
        if (learn)
            beginLearn();
        else
            endLearn();
    }
    mixOverride = listen ? 100.0 : -1.0;

    deriveSettings();
    moveSamples (left, right, n);
    mixListen (left, right, n, listen);
    retryHandOff();
    publishScalars();
}

void Engine::passDry (double* left, double* right, int n)
{
    std::copy (dryL, dryL + n, left);
    std::copy (dryR, dryR + n, right);
}

void Engine::deriveSettings()
{
    Win& w = *current;
    const float smoothing = settings[fxp::SMOOTHING];
    const float release = settings[fxp::RELEASE];

    const float threshold = finiteOr (settings[fxp::THRESHOLD], heldThreshold);

    // Compared bit for bit: the same bits give the same results, whatever the values (NaN included).
    const std::array<float, 3> from { threshold, smoothing, release };
    if (! derivedValid || std::memcmp (from.data(), derivedFrom.data(), sizeof from) != 0
        || std::memcmp (&w.hopT, &derivedHopT, sizeof derivedHopT) != 0)
    {
        thr = std::pow (10.0, threshold / 10.0);
        // SMOOTHING 50 gives s = 0.5 and tau = 0.1 s, so a 10 ms hop gives beta = exp(-0.1), about
        // 0.905. NaN passes through to tau, fails the test below and gives beta 0.
        const double s = smoothing < 0.0f ? 0.0 : (double) std::min (smoothing, 100.0f) / 100.0;
        const double tau = 0.4 * (s * s);
        beta = tau > 0.0 ? std::exp (-w.hopT / tau) : 0.0;
        aAtt = 1.0 - std::exp (-w.hopT / attackSeconds);
        // RELEASE is in milliseconds: 100 with a 10 ms hop moves a falling gain about 9.5 % of the
        // way per window. Zero, negative or NaN gives 1, the whole way at once.
        aRel = release > 0.0f ? 1.0 - std::exp (-w.hopT / (release / 1000.0)) : 1.0;
        derivedFrom = from;
        derivedHopT = w.hopT;
        derivedValid = true;
    }
    soft = smoothing > 0.0f;
    w.makeWidths (smoothing);
    w.makeFloor (finiteOr (settings[fxp::REDUCTION], heldReduction), settings[fxp::TILT]);
    // Without a profile the adaptive floor is used whatever MODE says.
    useAdaptive = choiceIndex (settings[fxp::MODE]) == 1 || ! hasProfile;
}

void Engine::moveSamples (double* left, double* right, int n)
{
    Win& w = *current;
    for (int i = 0; i < n;)
    {
        // Never crosses a hop boundary, so analyse() runs at exactly every hop samples, whatever
        // the block size. With hop 256, fill 200 and n 100, the chunks are 56 and 44.
        const int chunk = std::min (n - i, w.hop - w.fill);
        for (const int end = i + chunk; i < end;)
        {
            // A run that wraps neither ring: plain copies.
            const int run = std::min ({ end - i, w.size - w.pos, w.size - w.opos });
            double* outL = w.outL.data() + w.opos;
            double* outR = w.outR.data() + w.opos;
            // The buffers are processed in place: the input must be stored before the output
            // overwrites it.
            std::copy (left + i, left + i + run, w.inL.data() + w.pos);
            std::copy (right + i, right + i + run, w.inR.data() + w.pos);
            std::copy (outL, outL + run, left + i);
            std::copy (outR, outR + run, right + i);
            // The stretch just played is zeroed so that old output is not left in the ring when it
            // comes round again.
            std::fill (outL, outL + run, 0.0);
            std::fill (outR, outR + run, 0.0);
            w.pos = (w.pos + run) & w.mask;
            w.opos = (w.opos + run) & w.mask;
            i += run;
        }
        w.fill += chunk;
        if (w.fill == w.hop)
        {
            w.fill = 0;
            analyse (w);
        }
    }
}

void Engine::mixListen (double* left, double* right, int n, bool listen)
{
    const double target = listen ? 1.0 : 0.0;
    const double old = listenMix;
    double now = target;
    if (old != target)
    {
        // The glide's step scales with the block length, so its speed does not depend on how the
        // host cuts blocks.
        now = old + (target - old) * (1.0 - std::exp (-n / (listenGlideSeconds * fs)));
        if (std::abs (target - now) < snap)
            now = target;
    }
    if (now > 0.0 || old > 0.0)
    {
        for (int i = 0; i < n; ++i)
        {
            const double m = old + (now - old) * (i + 1) / n;
            // At m = 0 this leaves the output alone, and at m = 1 it gives dry minus processed,
            // the part taken away. With dry 1.0 and processed 0.7, m = 1 gives 0.3 and m = 0.5
            // gives 0.5.
            left[i] = left[i] + m * (dryL[i] - 2.0 * left[i]);
            right[i] = right[i] + m * (dryR[i] - 2.0 * right[i]);
        }
    }
    // A NaN fails both comparisons and restarts the glide from 0 instead of lasting into later
    // blocks.
    listenMix = now >= 0.0 && now <= 1.0 ? now : 0.0;
}

} // namespace denoise
