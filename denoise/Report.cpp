/*
 * Turns an analysed window into figures for the display and passes learning results on to the
 * face. publishBands() averages bins into bands and leaves a snapshot under snapshotLock, or just
 * notes the window when bands are not shown; publishScalars() copies single figures into atomics.
 * extra() reads both, converts the powers to dB and adds messages about the profile. collect()
 * moves a finished learning result into the face's profile, and extra() calls it before it builds
 * those messages.
 */
#include "Engine.h"

#include <fx/Wide.h>
#include <fx/WideMath.h>

#include <array>
#include <cmath>
#include <cstring>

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

/** The power of the output at a bin: of the processed sound, or of what is taken away while listening. */
inline double outPower (double power, double gain, bool listening)
{
    // With a gain of 0.25, listening keeps 0.75 of the amplitude and so 0.5625 of the power.
    const double keep = listening ? 1.0 - gain : gain;
    return power * keep * keep;
}

typedef double Lanes __attribute__ ((vector_size (32)));   // four doubles, one bin each

/** Per band in range, the input power, squared gain, output power and noise: between its two bins for an
    interpolated band, else the means over its bins, summed four bins side by side. */
ORVEL_WIDE void bandMeans (const double* __restrict psd, const double* __restrict g, const double* __restrict noise,
                           const int* bLo, const int* bHi, const double* bFr, bool listening,
                           BandValues* __restrict values)
{
    for (int b = 0; b < BANDS; ++b)
    {
        const int lo = bLo[b], hi = bHi[b];
        BandValues& v = values[b];
        if (lo < 0)
            continue;
        // fillBands() gives -2 just where the band's centre lies below the highest bin, so lo + 1
        // is still a valid bin.
        if (hi == -2)
        {
            const double t = bFr[b], u = 1.0 - t;
            v.in = psd[lo] * u + psd[lo + 1] * t;
            // Gains are squared before they are mixed, so the result is a mean of power ratios and
            // fits 10 log10.
            v.gain = g[lo] * g[lo] * u + g[lo + 1] * g[lo + 1] * t;
            v.out = outPower (psd[lo], g[lo], listening) * u + outPower (psd[lo + 1], g[lo + 1], listening) * t;
            v.noise = noise[lo] * u + noise[lo + 1] * t;
            continue;
        }
        Lanes in {}, gain {}, out {}, nz {};
        int k = lo;
        for (; k + 3 <= hi; k += 4)
        {
            // memcpy can load four doubles from an address that is not a multiple of 32 bytes,
            // which is needed as lo can be odd.
            Lanes p, gk, n;
            std::memcpy (&p, psd + k, sizeof p);
            std::memcpy (&gk, g + k, sizeof gk);
            std::memcpy (&n, noise + k, sizeof n);
            const Lanes keep = listening ? 1.0 - gk : gk;
            in += p;
            gain += gk * gk;
            out += p * keep * keep;
            nz += n;
        }
        // The bins left over go into lane 0: for bins 10 ... 16 the loop above takes 10 ... 13 and
        // this one 14 ... 16.
        for (; k <= hi; ++k)
        {
            in[0] += psd[k];
            gain[0] += g[k] * g[k];
            out[0] += outPower (psd[k], g[k], listening);
            nz[0] += noise[k];
        }
        // At least 1: a band that is not interpolated is 1.5 bins wide or more, so it holds a bin.
        const int count = hi - lo + 1;
        v.in = ((in[0] + in[1]) + (in[2] + in[3])) / count;
        v.gain = ((gain[0] + gain[1]) + (gain[2] + gain[3])) / count;
        v.out = ((out[0] + out[1]) + (out[2] + out[3])) / count;
        v.noise = ((nz[0] + nz[1]) + (nz[2] + nz[3])) / count;
    }
}

/** Per band in range, only the mean squared gain, summed as bandMeans() sums it. */
ORVEL_WIDE void bandGains (const double* __restrict g, const int* bLo, const int* bHi, const double* bFr,
                           double* __restrict gains)
{
    for (int b = 0; b < BANDS; ++b)
    {
        const int lo = bLo[b], hi = bHi[b];
        // gains[b] stays as the caller filled it, at 1, which the logarithm turns into 0 dB.
        if (lo < 0)
            continue;
        if (hi == -2)
        {
            const double t = bFr[b], u = 1.0 - t;
            gains[b] = g[lo] * g[lo] * u + g[lo + 1] * g[lo + 1] * t;
            continue;
        }
        Lanes sum {};
        int k = lo;
        for (; k + 3 <= hi; k += 4)
        {
            Lanes gk;
            std::memcpy (&gk, g + k, sizeof gk);
            sum += gk * gk;
        }
        for (; k <= hi; ++k)
            sum[0] += g[k] * g[k];
        gains[b] = ((sum[0] + sum[1]) + (sum[2] + sum[3])) / (hi - lo + 1);
    }
}

/** The bands' mean squared gains (1 out of range) turned into levels in dB in place; returns the mean
    reduction over the bands in range, never below 0. */
double reductionDb (const int* bLo, std::array<double, BANDS>& gainDb)
{
    // Bands out of range go through too; their 1 becomes 0 and is skipped below. Mean squared
    // gains of 0.1 and 0.01 give -10 and -20 dB, a reduction of 15 dB.
    orvel::fx::log10s (gainDb.data(), gainDb.data(), BANDS);
    double reduction = 0.0;
    int inRange = 0;
    for (size_t b = 0; b < (size_t) BANDS; ++b)
    {
        if (bLo[b] < 0)
            continue;
        gainDb[b] *= 10.0;
        reduction += -gainDb[b];
        ++inRange;
    }
    return inRange > 0 ? std::max (0.0, reduction / inRange) : 0.0;
}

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
    if (! bandsShown)
    {
        // Keeps the address of w, not a copy, so w must stay alive until settleReduction() has
        // read it.
        reductionOwed = &w;   // worked out when it is read (settleReduction)
        return;
    }

    std::array<double, BANDS> gainDb;   // the bands' mean squared gain, then its level in dB
    gainDb.fill (1.0);
    std::array<BandValues, BANDS> bands;
    // While learning, the noise shown comes from the sum of the windows heard so far, divided by
    // their count below.
    bandMeans (w.psd.data(), w.gain.data(), learning ? w.acc.data() : nz, w.bLo.data(), w.bHi.data(), w.bFr.data(),
               listenMix > 0.5, bands.data());

    BandSnapshot values;
    values.refDb = w.refDb;
    for (size_t b = 0; b < (size_t) BANDS; ++b)
    {
        values.inRange[b] = w.bLo[b] >= 0;
        if (! values.inRange[b])
            continue;
        BandValues& v = bands[b];
        if (learning)
            v.noise = w.cnt > 0 ? v.noise / w.cnt : 0.0;
        values.power[bandIn][b] = v.in;
        values.power[bandOut][b] = v.out;
        values.power[bandNoise][b] = v.noise;
        // Keeps a gain of 0 out of the logarithm and limits a band's reduction to 100 dB.
        gainDb[b] = v.gain + 1e-10;
    }

    windowReduction = reductionDb (w.bLo.data(), gainDb);
    for (size_t b = 0; b < (size_t) BANDS; ++b)
        values.gainDb[b] = values.inRange[b] ? (float) gainDb[b] : 0.0f;

    // Does not wait for the reader: while extra() holds the lock, this window's snapshot is
    // dropped and a later one takes its place.
    const juce::SpinLock::ScopedTryLockType lock (snapshotLock);
    if (lock.isLocked())
    {
        bandSnapshot = values;
        snapshotFresh = true;
    }
}

/** The reduction of the last window whose bands were not shown, from its gains, which stay as they are
    until the window state's next window or clear. */
void Engine::settleReduction()
{
    if (reductionOwed == nullptr)
        return;
    const Win& w = *reductionOwed;
    reductionOwed = nullptr;
    std::array<double, BANDS> gainDb;   // the bands' mean squared gain, then its level in dB
    gainDb.fill (1.0);
    bandGains (w.gain.data(), w.bLo.data(), w.bHi.data(), w.bFr.data(), gainDb.data());
    // The same offset as in publishBands(), so the reduction does not depend on whether the bands
    // are shown.
    for (size_t b = 0; b < (size_t) BANDS; ++b)
        if (w.bLo[b] >= 0)
            gainDb[b] += 1e-10;
    windowReduction = reductionDb (w.bLo.data(), gainDb);
}

void Engine::publishScalars()
{
    if (reductionWanted)
        settleReduction();
    constexpr auto relaxed = std::memory_order_relaxed;
    shownReduction.store ((float) windowReduction, relaxed);
    shownLearning.store (learning, relaxed);
    // Windows heard times the hop time: 94 hops of 512 samples at 48 kHz are 1.003 s. current must
    // be set by now.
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
        // Stored before the outcome, because extra() reads the seconds once it has seen tooShort.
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
        // Takes the flag and leaves false, so a snapshot is sent once. The lock covers just the
        // copy; the logarithms come after it is released.
        std::swap (fresh, snapshotFresh);
        if (fresh)
            snapshot = bandSnapshot;
    }
    if (fresh)
    {
        std::array<std::array<float, BANDS>, 3> levels;
        // Subtracting refDb gives dB relative to a full-scale sine: with refDb at 26.18, a power
        // of 415 reads about 0 dB.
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
    // The exchange reports an outcome once. collect() has just run, so a result that was ready
    // goes out with this same answer.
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
    // When a profile was just learned, profileWanted is not looked at, so a waiting request stays
    // set and is answered in a later call.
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
        // A request gets an answer even when there is no profile; a learned profile that was
        // forgotten in the meantime adds no message.
        object->setProperty ("none", true);
        posts.add (answer);
    }
}

void Engine::idle (const float* params)
{
    juce::ignoreUnused (params);
    // Lets a learning result reach the face's profile even while extra() is not being called.
    collect();
}

} // namespace denoise
