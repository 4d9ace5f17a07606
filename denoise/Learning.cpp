/*
 * Turns the windows heard during a learning pass into a noise profile. Each power spectrum is
 * added to a running total and to the open segment; closed segments become rows of averages, from
 * which endLearn() takes a mean per bin that ignores loud outliers. The sums live in the window
 * state, so beginLearn() must clear them before windows are added. The result becomes the audio
 * side's profile first and is then offered to the face side.
 */
#include "Engine.h"

#include <algorithm>

namespace denoise
{

namespace
{
constexpr int fewestWindows = 4;
constexpr double shortestSeconds = 0.5;
constexpr int firstSegmentWindows = 4;
constexpr double outlierRatio = 4.0;   // a segment more than 6 dB above the median is left out

/** Mean of the sorted segment values at one bin, leaving out those above outlierRatio times the median. */
double robustMean (double* sorted, int count)
{
    std::sort (sorted, sorted + count);
    // Needs at least one value. For 1, 1, 2, 9 the median is 1.5 and the limit 6, so 9 is left out
    // and the mean is 4/3.
    const double median = count % 2 == 1 ? sorted[count / 2] : (sorted[count / 2 - 1] + sorted[count / 2]) / 2.0;
    const double limit = outlierRatio * median;
    double sum = 0.0;
    int used = 0;
    while (used < count && sorted[used] <= limit)
        sum += sorted[used++];
    return used > 0 ? sum / used : 0.0;
}
} // namespace

void Engine::beginLearn()
{
    learning = true;
    Win& w = *current;
    std::fill (w.acc.begin(), w.acc.end(), 0.0);
    w.cnt = 0;
    startSegments (w);
}

void Engine::startSegments (Win& w)
{
    std::fill (w.sacc.begin(), w.sacc.end(), 0.0);
    w.sn = 0;
    w.sLen = firstSegmentWindows;
    w.ns = 0;
}

void Engine::learnWindow (Win& w)
{
    const double* psd = w.psd.data();
    double* acc = w.acc.data();
    double* sacc = w.sacc.data();
    for (int k = 0; k < w.nb; ++k)
    {
        acc[k] += psd[k];
        sacc[k] += psd[k];
    }
    ++w.cnt;
    if (++w.sn == w.sLen)
        closeSeg (w);
}

void Engine::closeSeg (Win& w)
{
    const int nb = w.nb;
    double* row = w.seg.data() + (long) w.ns * nb;
    // Divided by the windows actually added, as endLearn() may close a segment early.
    for (int k = 0; k < nb; ++k)
        row[k] = w.sacc[(size_t) k] / w.sn;
    std::fill (w.sacc.begin(), w.sacc.end(), 0.0);
    w.sn = 0;
    if (++w.ns < MAX_SEGMENTS)
        return;

    double* seg = w.seg.data();
    // With all rows full, neighbouring pairs are averaged into the first half, and later segments
    // run twice as long so that rows keep equal weight. Working upwards in place is sound: row u
    // is written only after rows 2u and 2u + 1 are read, and later steps read higher rows.
    for (int u = 0; u < MAX_SEGMENTS / 2; ++u)
        for (int k = 0; k < nb; ++k)
            seg[(long) u * nb + k] = (seg[(long) (2 * u) * nb + k] + seg[(long) (2 * u + 1) * nb + k]) / 2.0;
    w.ns = MAX_SEGMENTS / 2;
    w.sLen *= 2;
}

void Engine::learnedMeans (Win& w)
{
    const int nb = w.nb;
    for (int k = 0; k < nb; ++k)
    {
        // robustMean() cannot take an empty list, so without a closed segment the plain mean
        // serves.
        if (w.ns < 1)
        {
            w.tmp[(size_t) k] = w.acc[(size_t) k] / w.cnt;
            continue;
        }
        for (int s = 0; s < w.ns; ++s)
            w.srt[(size_t) s] = w.seg[(size_t) (s * nb + k)];
        w.tmp[(size_t) k] = robustMean (w.srt.data(), w.ns);
    }
}

void Engine::endLearn()
{
    learning = false;
    Win& w = *current;
    if (w.cnt < fewestWindows)
    {
        handOffResult (LearnOutcome::nothingHeard);
        return;
    }
    const double seconds = w.cnt * w.hopT;
    // Allows one hop of shortfall: with a 12 ms hop, 41 windows (0.492 s) pass and 40 (0.48 s) do
    // not. Either early return leaves the held profile as it was.
    if (seconds < shortestSeconds - w.hopT)
    {
        learnSeconds = seconds;
        handOffResult (LearnOutcome::tooShort);
        return;
    }
    // An unfinished segment counts only when at least half full: of 8 windows, 4 are kept and 3
    // dropped.
    if (w.sn >= 2 && 2 * w.sn >= w.sLen)
        closeSeg (w);

    learnedMeans (w);
    resample (w.tmp.data(), w.half, w.half / (double) PROFILE_LAST, profPow.data(), PROFILE_POINTS);
    for (int i = 0; i < PROFILE_POINTS; ++i)
        profOut[(size_t) i] = profileLevel (profPow[(size_t) i]);
    // Must precede the hand-off, which copies profileDb and profFs rather than profOut.
    takeProfile (profOut.data(), fs);

    learnSeconds = w.cnt * w.hopT;
    handOffResult (LearnOutcome::learned);
}

void Engine::handOffResult (LearnOutcome outcome)
{
    learnResult = outcome;
    // Only tries the lock, so the audio thread never waits here; on failure run() retries after
    // each block.
    const juce::SpinLock::ScopedTryLockType lock (resultLock);
    if (! lock.isLocked())
    {
        resultPending = true;
        return;
    }
    resultPending = false;
    resultKind = learnResult;
    resultSeconds = learnSeconds;
    if (learnResult == LearnOutcome::learned)
    {
        resultDb = profileDb;
        resultFs = profFs;
    }
    // Set last, once all the result's fields are written.
    resultReady.store (true);
}

void Engine::retryHandOff()
{
    if (resultPending)
        handOffResult (learnResult);
}

} // namespace denoise
