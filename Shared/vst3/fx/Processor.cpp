/*
 * Runs an effect on float audio in sub-blocks of at most SUB_BLOCK samples, working in double
 * precision. process() copies the settings, calls changed() when their bits differ, then has
 * render() clean the input, store it in a delay line as the dry signal, let run() rewrite it in
 * place as the wet one, and blend both under gliding mix, gain, bypass and gate values. Those
 * values, the delay line and the latency carry over between sub-blocks, so prepare() must come
 * first with a positive sample rate. Peaks, load and reported latency leave through atomics, which
 * report() reads.
 */
#include "Processor.h"
#include "Wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::fx
{

namespace
{

// Four doubles processed as one; the arithmetic per lane is the scalar arithmetic, so results match exactly.
using Lanes = double __attribute__ ((vector_size (32)));
using LaneBits = long long __attribute__ ((vector_size (32)));
using Floats = float __attribute__ ((vector_size (16)));
constexpr int LANES = 4;
// Clears bit 63, the sign of an IEEE double, so an AND with it gives the absolute value in each
// lane.
constexpr long long NO_SIGN = 0x7fffffffffffffffLL;

// One sample of cleanInto; NaN fails the >= test.
inline double clean (float sample) noexcept
{
    const double x = (double) sample;
    // An infinity passes this test and is cut to the limit by the next two lines, so what comes
    // out is finite.
    const double kept = std::abs (x) >= Processor::TINY ? x : 0.0;
    const double above = kept > Processor::INPUT_LIMIT ? Processor::INPUT_LIMIT : kept;
    return above < -Processor::INPUT_LIMIT ? -Processor::INPUT_LIMIT : above;
}

// Makes the same tests in the same order as clean(), with each lane comparison selecting per lane.
// The last n mod 4 samples go through clean() itself, so a sample's result doesn't depend on where
// it falls in the block.
ORVEL_WIDE void cleanInto (const float* __restrict source, double* __restrict target, int n) noexcept
{
    const Lanes zero {}, tiny = zero + Processor::TINY;
    const Lanes top = zero + Processor::INPUT_LIMIT, bottom = zero - Processor::INPUT_LIMIT;
    int i = 0;
    for (; i + LANES <= n; i += LANES)
    {
        Floats sample;
        // A copy instead of a pointer cast, because source + i need not be aligned to 16 bytes.
        std::memcpy (&sample, source + i, sizeof sample);
        const Lanes x = __builtin_convertvector (sample, Lanes);
        const Lanes magnitude = (Lanes) ((LaneBits) x & NO_SIGN);
        const Lanes kept = magnitude >= tiny ? x : zero;
        const Lanes above = kept > top ? top : kept;
        const Lanes cleaned = above < bottom ? bottom : above;
        std::memcpy (target + i, &cleaned, sizeof cleaned);
    }
    for (; i < n; ++i)
        target[i] = clean (source[i]);
}

ORVEL_WIDE void narrow (const double* __restrict source, float* __restrict target, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        target[i] = (float) source[i];
}

ORVEL_WIDE void widen (const float* __restrict source, double* __restrict target, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        target[i] = (double) source[i];
}

/** The largest of peak, |a[i]| and |b[i]|. The values are never NaN and never -0, so the maximum is the
    same in any order, which lets it run in lanes. */
ORVEL_WIDE double peakOf (const double* __restrict a, const double* __restrict b, int n, double peak) noexcept
{
    const Lanes zero {};
    // Every lane starts from peak, so the final fold over the four lanes is right even for n < 4,
    // when the lane loop never runs.
    Lanes top = zero + peak;
    int i = 0;
    for (; i + LANES <= n; i += LANES)
    {
        Lanes x, y;
        std::memcpy (&x, a + i, sizeof x);
        std::memcpy (&y, b + i, sizeof y);
        x = (Lanes) ((LaneBits) x & NO_SIGN);
        y = (Lanes) ((LaneBits) y & NO_SIGN);
        const Lanes larger = x < y ? y : x;
        top = top < larger ? larger : top;
    }
    for (; i < n; ++i)
        peak = std::max (peak, std::max (std::abs (a[i]), std::abs (b[i])));
    return std::max (std::max (peak, std::max (top[0], top[1])), std::max (top[2], top[3]));
}

/** Whether every |a[i]| and |b[i]| lies below limit (false for NaN). */
ORVEL_WIDE bool allBelow (const double* __restrict a, const double* __restrict b, int n, double limit) noexcept
{
    // Outcomes are ORed together with no early exit, which keeps the loop free of branches.
    // Negating the < test, instead of using >=, makes a NaN count as outside.
    int outside = 0;
    for (int i = 0; i < n; ++i)
        outside |= (int) ! (std::abs (a[i]) < limit) | (int) ! (std::abs (b[i]) < limit);
    return outside == 0;
}

ORVEL_WIDE void mixSteady (const double* __restrict dry, const double* __restrict wet, double* __restrict out, int n,
                           double wetAmount, double g, double shaped) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = (dry[i] + wetAmount * (wet[i] - dry[i])) * g * shaped;
}

// With from == to this returns exactly that value for finite input, which is why writeOutput() may
// work out steady values once.
inline double lerp (double from, double to, double t) noexcept
{
    return from + (to - from) * t;
}

// Moves value the fraction k of the way to target: from 0 towards 1 with k = 0.25 it gives 0.25,
// then 0.4375. Landing exactly on target within SNAP ends the approach, so the equality tests in
// writeOutput() can find a steady state. A NaN value stays NaN here; render() puts it right.
inline double glideStep (double value, double target, double k) noexcept
{
    const double next = value + (target - value) * k;
    return std::abs (target - next) < Processor::SNAP ? target : next;
}

// Raises an atomic to at least value; the reader takes it with an exchange, so never lower it.
inline void raise (std::atomic<float>& cell, float value) noexcept
{
    // A failed exchange, spurious or not, reloads seen, so the loop compares again and stops once
    // another thread has stored something as large. A NaN value leaves the cell unchanged.
    for (float seen = cell.load(); value > seen && ! cell.compare_exchange_weak (seen, value);)
    {
    }
}

} // namespace

// A negative index means the effect lacks that setting, and the target methods then use a fixed
// value. The vectors take their size from paramCount, so it must be declared before them in the
// class.
Processor::Processor (int count, int mixAt, int outAt, int bypassAt)
    : paramCount (std::max (0, count)), mixIndex (mixAt), outIndex (outAt), bypassIndex (bypassAt),
      settingsCopy ((size_t) paramCount, 0.0f), lastSettings ((size_t) paramCount, 0.0f),
      dryLineL ((size_t) DRY_LENGTH, 0.0f), dryLineR ((size_t) DRY_LENGTH, 0.0f)
{
    settings = settingsCopy.data();
}

Processor::~Processor() = default;

// Clearing ready makes the next process() call jump to its targets without a glide, and clearing
// started lets the first latency apply without a fade. The settings are zeroed before start() and
// reset(), so both run against zeros.
void Processor::prepare (double sampleRate, int, int)
{
    fs = sampleRate;
    ready = false;
    started = false;
    mix = 1.0;
    gain = 1.0;
    byp = 0.0;
    gate = 1.0;
    lat = 0;
    wait = 0;
    dpos = 0;
    peakIn = 0.0;
    peakOut = 0.0;
    clearDry();
    std::fill (settingsCopy.begin(), settingsCopy.end(), 0.0f);
    settings = settingsCopy.data();
    start();
    reset();
    reportedLatency.store (0);
    busySeconds = 0.0;
    spanSeconds = 0.0;
}

// A mixOverride of zero or more wins over the setting, and with neither the output is fully wet.
// The source is a percentage: 25 becomes 0.25.
double Processor::mixTarget() const
{
    const double percent = mixOverride >= 0.0 ? mixOverride
                         : mixIndex >= 0      ? (double) settings[mixIndex]
                                              : 100.0;
    return percent / 100.0;
}

// Decibels to amplitude: 20 gives 10, -6 gives about 0.501.
double Processor::gainTarget() const
{
    return outIndex >= 0 ? std::pow (10.0, (double) settings[outIndex] / 20.0) : 1.0;
}

// gainTarget(), worked out again only when the setting's bits change.
double Processor::steadyGainTarget()
{
    if (outIndex < 0)
        return gainTarget();
    const float setting = settings[outIndex];
    // Comparing bits means an unchanged NaN still hits the cache, where == would call pow again
    // for each sub-block.
    if (! gainValid || std::memcmp (&setting, &gainSetting, sizeof setting) != 0)
    {
        gainSetting = setting;
        gainOfSetting = gainTarget();
        gainValid = true;
    }
    return gainOfSetting;
}

// Exactly 0.5 and NaN both count as not bypassed.
double Processor::bypassTarget() const
{
    return bypassIndex >= 0 && settings[bypassIndex] > 0.5f ? 1.0 : 0.0;
}

void Processor::clearDry()
{
    std::fill (dryLineL.begin(), dryLineL.end(), 0.0f);
    std::fill (dryLineR.begin(), dryLineR.end(), 0.0f);
}

// A null params keeps the settings of the previous call. The host info is copied because its
// position is moved forward here between sub-blocks.
void Processor::process (juce::AudioBuffer<float>& buffer, const float* params, const HostInfo& hostInfo)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels < 1 || numSamples < 1)
        return;

    const auto startTicks = juce::Time::getHighResolutionTicks();

    host = hostInfo;
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (params != nullptr && paramCount > 0)
        std::memcpy (settingsCopy.data(), params, sizeof (float) * (size_t) paramCount);
    settings = settingsCopy.data();

    // First block after prepare(): the values start at their targets, and changed() runs even if
    // all the settings are zero and so equal to lastSettings.
    if (! ready)
    {
        mix = mixTarget();
        gain = gainTarget();
        byp = bypassTarget();
        ready = true;
        lastSettings = settingsCopy;
        changed();
    }
    else if (paramCount > 0
             && std::memcmp (settingsCopy.data(), lastSettings.data(), sizeof (float) * (size_t) paramCount) != 0)
    {
        std::memcpy (lastSettings.data(), settingsCopy.data(), sizeof (float) * (size_t) paramCount);
        changed();
    }

    for (int offset = 0; offset < numSamples; offset += SUB_BLOCK)
    {
        const int length = std::min (SUB_BLOCK, numSamples - offset);
        render (left + offset, right != nullptr ? right + offset : nullptr, length, offset);
        // Keeps the position right for the next sub-block: 480 samples at 48000 Hz and 120 bpm are
        // 0.01 s times 2 beats per second, or 0.02 quarter notes.
        if (host.playing && host.hasPosition)
            host.ppq += length / fs * host.bpm / 60.0;
    }

    // The side-chain pointers last for one call, so setSidechain() has to be called again before
    // each block that uses one.
    sideSrcL = nullptr;
    sideSrcR = nullptr;

    const auto elapsed = juce::Time::getHighResolutionTicks() - startTicks;
    busySeconds += (double) elapsed / (double) juce::Time::getHighResolutionTicksPerSecond();
    spanSeconds += numSamples / fs;
    // Load is processing time over audio time, averaged over at least one second of audio: 0.25 s
    // of work for 1 s of sound stores 0.25.
    if (spanSeconds >= 1.0)
    {
        load.store ((float) (busySeconds / spanSeconds));
        busySeconds = 0.0;
        spanSeconds = 0.0;
    }
}

// The stack buffers hold SUB_BLOCK samples, so n must not exceed that. offset locates this piece
// in the side-chain input, while left and right have already been advanced.
void Processor::render (float* left, float* right, int n, int offset)
{
    hasSide = sideSrcL != nullptr;
    if (hasSide)
    {
        cleanInto (sideSrcL + offset, sideL, n);
        cleanInto (sideSrcR + offset, sideR, n);
    }
    else
    {
        std::fill (sideL, sideL + n, 0.0);
        std::fill (sideR, sideR + n, 0.0);
    }

    double wetL[SUB_BLOCK], wetR[SUB_BLOCK];
    cleanInto (left, wetL, n);
    if (right != nullptr)
        cleanInto (right, wetR, n);
    else
        std::copy (wetL, wetL + n, wetR);
    peakIn = peakOf (wetL, wetR, n, peakIn);

    OutputRamps ramps;
    // The start value is taken before updateLatencyGate() moves gate; mix, gain and bypass are
    // likewise saved before glide().
    ramps.gate = { gate, gate };
    updateLatencyGate (n, ramps.gate.to);

    // Must come before run(), which overwrites the clean input with the wet signal.
    readDry (wetL, wetR, n);
    run (wetL, wetR, n);

    ramps.mix.from = mix;
    ramps.gain.from = gain;
    ramps.bypass.from = byp;
    glide (n, ramps.mix.to, ramps.gain.to, ramps.bypass.to);

    const bool broken = writeOutput (left, right, wetL, wetR, n, ramps);
    if (broken)
    {
        // The whole sub-block goes out silent, not only the offending samples.
        std::fill (left, left + n, 0.0f);
        if (right != nullptr)
            std::fill (right, right + n, 0.0f);
        reset();
        clearDry();
        // Each glide starts from its previous value, so a NaN that came in through a setting would
        // stay after the setting recovered, and every later sub-block would be silenced.
        if (! std::isfinite (mix))
            mix = 1.0;
        if (! std::isfinite (gain))
            gain = 1.0;
        if (! std::isfinite (byp))
            byp = 0.0;
    }

    raise (shownPeakIn, (float) peakIn);
    raise (shownPeakOut, (float) peakOut);
    after (left, right != nullptr ? right : left, n);
    peakIn = 0.0;
    peakOut = 0.0;
    renders.fetch_add (1);
    spanSamples.fetch_add (n);
}

// Changes latency only while the output is silent. A new value first fades the gate down, n /
// (FADE_SECONDS * fs) per sub-block: 64 samples against a fade of 640 take ten steps. At zero the
// latency switches, the state is cleared, the gate stays shut for the length of the new delay,
// then opens again.
void Processor::updateLatencyGate (int n, double& gateTo)
{
    const double step = n / (FADE_SECONDS * fs);
    const int want = juce::jlimit (0, MAX_LATENCY, latencyFor());

    if (wait > 0)
        wait -= n;

    if (want != lat)
    {
        // The exact comparison works because the fade is clamped with max, which lands on 0.0
        // itself.
        if (gate == 0.0 || ! started)
        {
            lat = want;
            reportedLatency.store (want);
            // Holds the gate shut while the cleared delay line refills. With want = 100 and n =
            // 64, the next sub-block leaves 36 and stays silent, and the one after leaves -28 and
            // starts to open.
            wait = started ? want : 0;
            reset();
            clearDry();
            gateTo = started ? 0.0 : 1.0;
        }
        else
        {
            gateTo = std::max (0.0, gate - step);
        }
    }
    else
    {
        gateTo = wait > 0 ? std::max (0.0, gate - step) : std::min (1.0, gate + step);
    }

    gate = gateTo;
    started = true;
}

// Stores the clean input in the ring and fetches it lat samples late, so dry and wet line up in
// the mix. Each transfer splits where the ring ends: in a ring of 8 with dpos 6 and n 4, two
// samples go to 6 and 7, two to 0 and 1.
void Processor::readDry (const double* wetL, const double* wetR, int n)
{
    // All writes go before all reads: a read looks lat <= MAX_LATENCY samples back, so it never meets a
    // position that a later sample of this sub-block writes.
    const int writeFirst = std::min (n, DRY_LENGTH - dpos);
    narrow (wetL, dryLineL.data() + dpos, writeFirst);
    narrow (wetR, dryLineR.data() + dpos, writeFirst);
    narrow (wetL + writeFirst, dryLineL.data(), n - writeFirst);
    narrow (wetR + writeFirst, dryLineR.data(), n - writeFirst);

    // Adding the length keeps the sum from going negative, and the mask wraps it, which needs a
    // power-of-two length: in a ring of 8, dpos 2 and lat 5 give 5. With lat 0 the samples just
    // written are read back.
    const int back = (dpos - lat + DRY_LENGTH) & DRY_MASK;
    const int readFirst = std::min (n, DRY_LENGTH - back);
    widen (dryLineL.data() + back, dryL, readFirst);
    widen (dryLineR.data() + back, dryR, readFirst);
    widen (dryLineL.data(), dryL + readFirst, n - readFirst);
    widen (dryLineR.data(), dryR + readFirst, n - readFirst);
    dpos = (dpos + n) & DRY_MASK;
}

void Processor::glide (int n, double& mixTo, double& gainTo, double& bypassTo)
{
    if (n != glideN || std::memcmp (&fs, &glideFs, sizeof fs) != 0)
    {
        glideN = n;
        glideFs = fs;
        // The exponential makes the glide speed independent of the sub-block size: two steps of n
        // / 2 cover the same distance as one of n. When n equals GLIDE_SECONDS * fs, k is about
        // 0.632. It is cached until n or fs changes, as with a shorter last piece.
        glideK = 1.0 - std::exp (-n / (GLIDE_SECONDS * fs));
    }
    const double k = glideK;
    mix = glideStep (mix, mixTarget(), k);
    gain = glideStep (gain, steadyGainTarget(), k);
    byp = glideStep (byp, bypassTarget(), k);
    mixTo = mix;
    gainTo = gain;
    bypassTo = byp;
}

// Returns true if a sample was NaN or reached OUTPUT_LIMIT; render() then silences the sub-block
// and resets the effect. A null right discards the second channel, though it still counts for the
// check and the peak.
bool Processor::writeOutput (float* left, float* right, const double* wetL, const double* wetR, int n, const OutputRamps& ramps)
{
    const auto& [mixFrom, mixTo] = ramps.mix;
    const auto& [gainFrom, gainTo] = ramps.gain;
    const auto& [bypassFrom, bypassTo] = ramps.bypass;
    const auto& [gateFrom, gateTo] = ramps.gate;
    double outL[SUB_BLOCK], outR[SUB_BLOCK];
    const bool steady = mixFrom == mixTo && gainFrom == gainTo && bypassFrom == bypassTo && gateFrom == gateTo;
    if (steady)
    {
        // Nothing glides: every interpolated value equals its end value, so they are worked out once.
        const double wet = mixTo * (1.0 - bypassTo);
        // Bypass pulls the gain to 1 as it removes the wet part: gain 0.5 at full bypass gives 0.5
        // + 1 * 0.5 = 1. The gate still applies, so a latency change is silent in bypass too.
        const double g = gainTo + bypassTo * (1.0 - gainTo);
        // Smoothstep, flat at both ends so that the fade starts and stops gently: 0.25 becomes
        // 0.0625 * 2.5 = 0.15625.
        const double shaped = gateTo * gateTo * (3.0 - 2.0 * gateTo);
        mixSteady (dryL, wetL, outL, n, wet, g, shaped);
        mixSteady (dryR, wetR, outR, n, wet, g, shaped);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            // Runs from 1/n to 1, so the last sample reaches the end value and the next sub-block
            // continues from there without repeating it: n = 4 gives 0.25, 0.5, 0.75, 1.
            const double t = (double) (i + 1) / (double) n;
            const double bypassAt = lerp (bypassFrom, bypassTo, t);
            const double wet = lerp (mixFrom, mixTo, t) * (1.0 - bypassAt);
            const double gainAt = lerp (gainFrom, gainTo, t);
            const double g = gainAt + bypassAt * (1.0 - gainAt);
            const double gl = lerp (gateFrom, gateTo, t);
            const double shaped = gl * gl * (3.0 - 2.0 * gl);
            outL[i] = (dryL[i] + wet * (wetL[i] - dryL[i])) * g * shaped;
            outR[i] = (dryR[i] + wet * (wetR[i] - dryR[i])) * g * shaped;
        }
    }

    if (allBelow (outL, outR, n, OUTPUT_LIMIT))
    {
        narrow (outL, left, n);
        if (right != nullptr)
            narrow (outR, right, n);
        peakOut = peakOf (outL, outR, n, peakOut);
        return false;
    }

    bool broken = false;
    for (int i = 0; i < n; ++i)
    {
        double l = outL[i], r = outR[i];
        if (! (std::abs (l) < OUTPUT_LIMIT) || ! (std::abs (r) < OUTPUT_LIMIT))
        {
            l = 0.0;
            r = 0.0;
            broken = true;
        }
        left[i] = (float) l;
        if (right != nullptr)
            right[i] = (float) r;
        peakOut = std::max (peakOut, std::max (std::abs (l), std::abs (r)));
    }
    return broken;
}

int Processor::latencySamples() const
{
    return reportedLatency.load();
}

// Works out the latency for given settings without rendering: changed() has to run first so that
// latencyFor() answers for them. The shared settings copy is overwritten and then zeroed, so this
// must not overlap with process().
int Processor::latencyHint (const float* params)
{
    if (params != nullptr && paramCount > 0)
        std::memcpy (settingsCopy.data(), params, sizeof (float) * (size_t) paramCount);
    settings = settingsCopy.data();
    changed();
    const int want = latencyFor();
    std::fill (settingsCopy.begin(), settingsCopy.end(), 0.0f);
    const int clamped = juce::jlimit (0, MAX_LATENCY, want);
    reportedLatency.store (clamped);
    return clamped;
}

void Processor::report (juce::DynamicObject& data)
{
    data.setProperty ("type", "meter");
    // Reading with an exchange starts a new period, so each report carries the highest peak since
    // the one before; the render and sample counts below work the same way.
    data.setProperty ("inPk", (double) shownPeakIn.exchange (0.0f));
    data.setProperty ("outPk", (double) shownPeakOut.exchange (0.0f));
    data.setProperty ("latency", reportedLatency.load());
    data.setProperty ("load", (double) load.load());
    data.setProperty ("overruns", 0);
    data.setProperty ("sr", fs);
    data.setProperty ("live", renders.exchange (0) > 0);
    data.setProperty ("span", spanSamples.exchange (0));
    extra (data);
}

// The buffers must stay valid and hold as many samples as the next process() block. A null right
// repeats left, and a null left means no side-chain, whatever right is.
void Processor::setSidechain (const float* left, const float* right)
{
    sideSrcL = left;
    sideSrcR = right != nullptr ? right : left;
}

void Processor::message (const juce::var& msg)
{
    const auto type = msg.getProperty ("type", {}).toString();
    if (type == "set")
        faceSetting (msg.getProperty ("k", {}).toString(), msg.getProperty ("v", {}));
    else
        other (msg);
}

// A count of zero or less gives an empty array and never reads values, so the pointer may then be
// null.
juce::var asArray (const float* values, int count)
{
    juce::Array<juce::var> items;
    items.ensureStorageAllocated (std::max (0, count));
    for (int i = 0; i < count; ++i)
        items.add ((double) values[i]);
    return juce::var (std::move (items));
}

} // namespace orvel::fx
