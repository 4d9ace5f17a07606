/*
 * Runs each audio block: it gathers parameters and transport, feeds the engine, then blends in the
 * delayed dry signal and meters the result. Both host entry points lead to process(), which
 * differs for a host bypass by overriding one entry of the parameter block. MIDI effects take a
 * short path without audio, while other plug-ins may pass MIDI to the engine first and audio
 * second. The sidechain and the dry signal are copied out before the engine runs, because the
 * engine writes over the host's buffer in place.
 */
#include "ShellProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel
{

namespace
{

inline bool isNonFinite (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u;
}

inline float finiteOrZero (float x) noexcept
{
    return isNonFinite (x) ? 0.0f : x;
}

// Accepts 1 to 64 beats over a power of two up to 32, so 7/8 passes while 7/6 and 65/4 leave the
// default signature standing.
bool isUsableTimeSig (int numerator, int denominator)
{
    const bool denominatorOk = denominator == 1 || denominator == 2 || denominator == 4
                               || denominator == 8 || denominator == 16 || denominator == 32;
    return numerator >= 1 && numerator <= 64 && denominatorOk;
}

} // namespace

HostInfo ShellProcessor::readHostInfo()
{
    HostInfo info;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            // Each field is checked on its own, so an unusable tempo does not discard the position
            // or the time signature. A rejected field keeps its HostInfo default.
            if (const auto tempo = position->getBpm(); tempo.hasValue() && std::isfinite (*tempo) && *tempo > 1.0)
            {
                info.bpm = *tempo;
                info.hasBpm = true;
            }

            info.playing = position->getIsPlaying();

            if (const auto quarters = position->getPpqPosition(); quarters.hasValue() && std::isfinite (*quarters))
            {
                info.ppq = *quarters;
                info.hasPosition = true;
            }

            if (const auto sig = position->getTimeSignature(); sig.hasValue() && isUsableTimeSig (sig->numerator, sig->denominator))
            {
                info.timeSigNumerator = sig->numerator;
                info.timeSigDenominator = sig->denominator;
            }
        }
    }

    // Stored even without a play head, so the editor sees the defaults again rather than the last
    // known transport.
    bpm.store ((float) info.bpm);
    playing.store (info.playing);
    ppq.store (info.ppq);
    hasPos.store (info.hasPosition);
    return info;
}

void ShellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, false);
}

void ShellProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, true);
}

void ShellProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    if (config.midiEffect)
    {
        buffer.clear();
        loadValues();
        const auto host = readHostInfo();
        engine->processMidi (midi, numSamples, values.data(), host);
        // The scan follows processMidi, so it sees the buffer as the engine left it. One note-on
        // is enough to set the peak to full scale, as there is no audio to meter.
        for (const auto event : midi)
        {
            if (event.getMessage().isNoteOn())   // note-on with velocity 0 counts as note-off
            {
                peak.store (1.0f);
                break;
            }
        }
        return;
    }

    if (config.wantsMidi || config.instrument)
    {
        if (config.instrument)
            buffer.clear();
        loadValues();
        const auto host = readHostInfo();
        engine->processMidi (midi, numSamples, values.data(), host);
    }

    auto* output = getBus (false, 0);
    const int outChannels = output != nullptr ? output->getNumberOfChannels() : 0;
    const int n = juce::jmin (outChannels, buffer.getNumChannels());
    const int procCh = juce::jmin (n, 2);
    auto* input = getBus (true, 0);
    const bool monoIn = input != nullptr && input->getNumberOfChannels() == 1;

    // This return sits below the MIDI step, so a block without samples still delivers its events.
    // Peak and rms keep their previous values.
    if (numSamples == 0 || n == 0)
        return;

    const float* sideLeft = nullptr;
    const float* sideRight = nullptr;
    // Must precede the mono copy: with a mono main input the sidechain starts at channel 1, which
    // that copy overwrites.
    copySidechain (buffer, numSamples, sideLeft, sideRight);

    if (monoIn && n >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    const int totalOut = getTotalNumOutputChannels();
    // Starts past the input channels, which hold audio, and past those the engine will write. With
    // mono in and stereo out it starts at 2, so the copy just made in channel 1 survives.
    for (int ch = juce::jmax (getTotalNumInputChannels(), procCh); ch < juce::jmin (totalOut, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    loadValues();
    // Changes this block's copy of the value, not the parameter; the next loadValues() reads the
    // user's setting again.
    if (hostBypassed && bypassIndex >= 0)
        values[(size_t) bypassIndex] = 1.0f;
    const auto host = readHostInfo();

    dryLine.capture (buffer, n, numSamples);

    engine->setSidechain (sideLeft, sideRight);
    // Wraps the host's channel pointers without copying, so the engine's output lands directly in
    // buffer.
    juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), procCh, numSamples);
    engine->process (io, values.data(), host);

    // An engine that does its own bypass reads the value from the block, so the shell then keeps
    // its mix target at 0 to avoid bypassing twice.
    const bool bypassOn = ! config.engineBypass && bypassIndex >= 0 && values[(size_t) bypassIndex] > 0.5f;
    meter (dryLine.mix (buffer, n, numSamples, bypassOn ? 1.0f : 0.0f));
}

void ShellProcessor::copySidechain (juce::AudioBuffer<float>& buffer, int numSamples, const float*& left, const float*& right)
{
    if (! config.sidechain || getBusCount (true) < 2)
        return;
    auto* bus = getBus (true, 1);
    if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() == 0)
        return;

    const int first = getBus (true, 0)->getNumberOfChannels();
    const int count = bus->getNumberOfChannels();
    // Leaves both pointers null, as for a missing sidechain, when the host's buffer is smaller
    // than the layout implies.
    if (first + count > buffer.getNumChannels())
        return;

    // Grows if a block exceeds the announced size; smaller blocks reuse the storage.
    if (side.getNumSamples() < numSamples)
        side.setSize (2, numSamples, false, false, true);
    side.copyFrom (0, 0, buffer, first, 0, numSamples);
    // A mono sidechain is duplicated, so the engine gets either two valid pointers or two nulls.
    side.copyFrom (1, 0, buffer, count > 1 ? first + 1 : first, 0, numSamples);
    left = side.getReadPointer (0);
    right = side.getReadPointer (1);
}

void ShellProcessor::meter (DryLine::Levels levels) noexcept
{
    // The editor takes the peak with an exchange, so only ever raise what is there now.
    for (float seen = peak.load(); levels.peak > seen && ! peak.compare_exchange_weak (seen, levels.peak);)
    {
    }
    rms.store (levels.rms);
}

} // namespace orvel
