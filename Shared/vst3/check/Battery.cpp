/*
 * Puts a hosted audio plug-in through a fixed series of checks and prints one line for each result
 * as it comes. runBattery calls the groups in order, the editor last; each group makes its
 * instances with make, feeds them noise or an impulse through process, and judges the output, the
 * saved state or what the thread watch saw. Most bodies run inside timed, which hands their
 * verdict and detail text to the Report. The calling thread has to be the message thread, because
 * several checks run its dispatch loop to let the plug-in's asynchronous messages arrive. A check
 * that cannot make its instance is reported as failed and the battery goes on.
 */
#include "Battery.h"

#include "XErrors.h"

#include <ThreadWatch.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <random>
#include <thread>

namespace check
{

void Report::add (const juce::String& name, bool passed, const juce::String& detail, double seconds)
{
    (passed ? passes : failures)++;
    std::printf ("%-7s %s: %s (%.2f s)\n", passed ? "ok" : "FAIL", name.toRawUTF8(), detail.toRawUTF8(), seconds);
    // Flushed at once, so that the results so far are still seen if a later check brings the
    // process down.
    std::fflush (stdout);
}

// A skip is neither a pass nor a failure but does count in the summary's total: 30 passed, 1
// failed and 2 skipped print as 33 checks.
void Report::skip (const juce::String& name, const juce::String& why)
{
    ++skips;
    std::printf ("%-7s %s: %s\n", "skipped", name.toRawUTF8(), why.toRawUTF8());
    std::fflush (stdout);
}

void Report::summary (double seconds) const
{
    std::printf ("plugin-check: %d checks, %d passed, %d failed, %d skipped in %.1f s\n",
                 passes + failures + skips, passes, failures, skips, seconds);
}

namespace
{

constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 512;

double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

/** Times one check and reports it; the body returns the detail and sets passed. */
void timed (Report& report, const juce::String& name, const std::function<juce::String (bool& passed)>& body)
{
    const double start = now();
    // A body only has to lower the flag. Many do so with a comma expression, return (passed =
    // false, "text"), which sets the flag and then yields the text as the detail.
    bool passed = true;
    // The body runs in a statement of its own, so that the flag is final and the elapsed time
    // complete when add gets them.
    const auto detail = body (passed);
    report.add (name, passed, detail, now() - start);
}

// A source of block sizes that gives n at each call, in the form process takes; the varying case
// in rates passes a random source instead.
std::function<int()> fixed (int n) { return [n] { return n; }; }

// Gives each parameter a random value from 0 to 1, drawn in parameter order, so one seed gives one
// series of settings. The bypass is left out because turning it on would take the processing out
// of the test.
void setAll (juce::AudioProcessor& p, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter())
            param->setValue (u (rng));
}

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    return m;
}

// A new instance, prepared (stereo, or the layout given).
std::unique_ptr<juce::AudioPluginInstance> make (Host& host, juce::String& error, double rate = defaultRate, int block = defaultBlock,
                                                 const juce::AudioChannelSet& set = juce::AudioChannelSet::stereo())
{
    // The layout is settled before prepare, since a processor's buses are not to change once it is
    // prepared. A null result comes with the reason in error, which callers add to their detail
    // text.
    auto p = host.make (rate, block, error);
    if (p != nullptr && ! useLayout (*p, set))
    {
        error = "the plug-in refused the " + set.getDescription() + " layout";
        return nullptr;
    }
    if (p != nullptr)
        prepare (*p, rate, block);
    return p;
}

int reportedLatency (juce::AudioProcessor& p)
{
    // Runs the message loop in 5 ms steps, up to 100 of them, and stops at the first latency above
    // zero. A plug-in whose latency really is zero therefore costs the full half second at each
    // call.
    for (int waited = 0; waited < 500; waited += 5)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (p.getLatencySamples() > 0)
            break;
    }
    return p.getLatencySamples();
}

// The index of the largest |sample| of channel 0.
int peakIndex (const Channels& c)
{
    // Channel 0 has to exist. The comparison is strict, so the earliest of equal peaks wins and
    // silence gives 0; in rates, where the impulse is at 300, silence would then measure as -300
    // and show up as a mismatch.
    int best = 0;
    for (int i = 1; i < (int) c[0].size(); ++i)
        if (std::abs (c[0][(size_t) i]) > std::abs (c[0][(size_t) best]))
            best = i;
    return best;
}

//==============================================================================
void lifecycle (Host& host, Report& report)
{
    timed (report, "open and close 10 times", [&] (bool& passed) -> juce::String {
        for (int i = 0; i < 10; ++i)
        {
            juce::String error;
            // The instance is a temporary that dies at the end of this condition, so each round
            // closes its plug-in before the next one opens.
            if (make (host, error) == nullptr)
            {
                passed = false;
                return "instance " + juce::String (i + 1) + " failed: " + error;
            }
        }
        return "10 instances made and destroyed";
    });

    timed (report, "prepare, release and reset in every order", [&] (bool& passed) -> juce::String {
        // Step 0 prepares, 1 releases and 2 resets. The first six rows are all the orders of the
        // three; the last two repeat calls, such as releasing twice and then preparing twice. As
        // make has prepared the instance already, a row that begins with 0 also prepares it again
        // with no release between.
        const std::vector<std::vector<int>> orders { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 0, 2 }, { 1, 2, 0 }, { 2, 0, 1 }, { 2, 1, 0 },
                                                     { 1, 1, 0, 0 }, { 2, 2, 1, 0 } };
        for (const auto& order : orders)
        {
            juce::String error;
            auto p = make (host, error);
            if (p == nullptr)
                return (passed = false, "could not make an instance: " + error);
            for (int step : order)
            {
                if (step == 0) prepare (*p, 44100.0, 256);
                if (step == 1) p->releaseResources();
                if (step == 2) p->reset();
            }
            // Some orders end released, and audio may only be processed after a prepare, so each
            // one is followed by this.
            prepare (*p, 44100.0, 256);
            bool finite = true;
            process (*p, noise (2, 4096, 0.1f, 3), fixed (256), finite);
            if (! finite)
                return (passed = false, "non-finite output after one order");
        }
        return "8 orders, each followed by audio: output finite";
    });
}

//==============================================================================
void rates (Host& host, Report& report)
{
    const double sampleRates[] { 8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000, 768000 };
    const int blocks[] { 1, 7, 32, 64, 511, 512, 1024, 4096, 8192 };
    constexpr int varyingMax = 1024;

    for (const double rate : sampleRates)
    {
        for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            // Two decimals are written and then cut back, zeros before the point: 44100 gives
            // "44.10" and then "44.1", 48000 gives "48.00", then "48." and then "48".
            const auto name = "process at " + juce::String (rate / 1000.0, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
                              + " kHz, " + set.getDescription().toLowerCase() + ", blocks 1 ... 8192 and varying";
            juce::String error;
            // A probe instance settles the layout once for the rate, before any timing. A refusal
            // is thus one line in the report, a skip for LV2 in mono and a failure otherwise, and
            // not an error from each block size.
            auto probe = host.make (rate, 64, error);
            if (probe == nullptr)
            {
                report.add (name, false, "could not make an instance: " + error, 0.0);
                continue;
            }
            if (! useLayout (*probe, set))
            {
                if (host.formatName() == "LV2" && set == juce::AudioChannelSet::mono())
                    report.skip (name, "an LV2 plug-in's ports are fixed at its stereo layout");
                else
                    report.add (name, false, "the plug-in refused the layout", 0.0);
                continue;
            }

            timed (report, name, [&] (bool& passed) -> juce::String {
                juce::String mismatch;
                int latency = -1;
                std::mt19937 rng (7);
                // Runs one step past the table: rounds 0 to 8 use the listed sizes and round 9 the
                // varying ones. Each round has a new instance, prepared for its own largest block.
                for (int i = 0; i <= (int) std::size (blocks); ++i)
                {
                    const bool varying = i == (int) std::size (blocks);
                    const int block = varying ? varyingMax : blocks[i];
                    auto p = make (host, error, rate, block, set);
                    if (p == nullptr)
                        return (passed = false, "could not make an instance: " + error);
                    latency = p->getLatencySamples();

                    // An impulse after silence comes out where the reported latency says.
                    const int at = 300;
                    // The impulse can only be found if the input goes on long enough after it. At
                    // 48000 Hz, 0.2 s is 9600 samples, so a plug-in that reports no more than that
                    // gets 9600 + 300 + 4096 = 13996 samples.
                    const int room = juce::jmax (latency, (int) (rate * 0.2));   // the latency may be known only after running
                    Channels in ((size_t) set.size(), std::vector<float> ((size_t) (room + at + 4096), 0.0f));
                    for (auto& ch : in)
                        ch[(size_t) at] = 0.5f;
                    // The sizes stay within varyingMax, the block size this round's instance was
                    // prepared for; a larger block would break what prepare promised the plug-in.
                    std::uniform_int_distribution<int> size (1, varyingMax);
                    bool finite = true;
                    const auto out = process (*p, in, varying ? std::function<int()> ([&] { return size (rng); }) : fixed (block), finite);
                    if (! finite)
                        return (passed = false, "non-finite output at block " + juce::String (varying ? "varying" : juce::String (block)));
                    // Latency reaches the host asynchronously (a VST3 restart request, an LV2 output port written
                    // while running): read it after running, giving the message loop time when none arrived yet.
                    latency = reportedLatency (*p);
                    // With the impulse at 300 and the output's peak at 812, the measured delay is
                    // 512, and it has to equal the report to the sample.
                    const int measured = peakIndex (out) - at;
                    // Only the first mismatch is kept for the text, but the loop goes on, so that
                    // non-finite output at a later block size still fails the check with its own
                    // message.
                    if (measured != latency && mismatch.isEmpty())
                        mismatch = "block " + (varying ? juce::String ("varying") : juce::String (block)) + ": reported "
                                   + juce::String (latency) + ", measured " + juce::String (measured);
                }
                passed = mismatch.isEmpty();
                return passed ? "output finite; latency " + juce::String (latency) + " = delay of an impulse at every block size"
                              : "output finite; latency differs, " + mismatch;
            });
        }
    }
}

//==============================================================================
void parameters (Host& host, Report& report)
{
    // The sweep, random and text checks share this instance and leave their values in it, which is
    // why the bypass check makes a fresh one.
    juce::String error;
    auto p = make (host, error);
    if (p == nullptr)
        return report.add ("parameters", false, "could not make an instance: " + error, 0.0);
    const auto& params = p->getParameters();

    timed (report, "every parameter swept, one step a block", [&] (bool& passed) -> juce::String {
        bool finite = true;
        for (auto* param : params)
        {
            const float keep = param->getValue();
            // 51 blocks give the steps 0 to 50, so the value goes from 0 to 1 in steps of 0.02,
            // with 0.5 at block 25. The old value is put back afterwards, so each parameter is
            // swept with the others where they were. The bypass parameter is swept too.
            process (*p, noise (2, 51 * defaultBlock, 0.1f, 5), fixed (defaultBlock), finite,
                     [&] (int i) { param->setValue ((float) i / 50.0f); });
            param->setValue (keep);
        }
        passed = finite;
        return juce::String (params.size()) + " parameters, 51 steps each: output " + (finite ? "finite" : "NOT finite");
    });

    timed (report, "random values every block", [&] (bool& passed) -> juce::String {
        std::mt19937 rng (11);
        bool finite = true;
        process (*p, noise (2, 500 * defaultBlock, 0.1f, 6), fixed (defaultBlock), finite, [&] (int) { setAll (*p, rng); });
        passed = finite;
        return juce::String ("500 blocks: output ") + (finite ? "finite" : "NOT finite");
    });

    timed (report, "random values from a second thread while audio runs", [&] (bool& passed) -> juce::String {
        std::atomic<bool> stop { false };
        std::atomic<int> changes { 0 };
        std::thread automation ([&] {
            std::mt19937 rng (13);
            while (! stop.load())
            {
                setAll (*p, rng);
                ++changes;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        bool finite = true;
        std::thread audio ([&] { process (*p, noise (2, 400 * defaultBlock, 0.1f, 7), fixed (defaultBlock), finite); });
        audio.join();
        // The automation is stopped only after the audio thread has ended, so changes can arrive
        // right up to the last block. The join also makes finite ready to be read here, as the
        // audio thread writes it.
        stop = true;
        automation.join();
        passed = finite;
        return juce::String (changes.load()) + " rounds of changes during 400 blocks on an audio thread: output "
               + (finite ? "finite" : "NOT finite");
    });

    if (host.formatName() == "LV2")
        report.skip ("value to text to value", "an LV2 plug-in has no text conversion of its own; the host writes the text");
    else timed (report, "value to text to value", [&] (bool& passed) -> juce::String {
        juce::String problem;
        int tried = 0;
        for (auto* param : params)
        {
            for (int i = 0; i <= 20; ++i)
            {
                const float v = (float) i / 20.0f;
                const auto text = param->getText (v, 64);
                const float back = param->getValueForText (text);
                const auto again = param->getText (back, 64);
                ++tried;
                // The texts are compared and not the values, because a text may round: a value of
                // 0.35 can read back a little different and still be right if it shows the same
                // text again. Only the first problem is described, though all 21 values of each
                // parameter are tried.
                if (again != text && problem.isEmpty())
                    problem = param->getName (64) + " " + juce::String (v) + ": \"" + text + "\" -> "
                              + juce::String (back) + " -> \"" + again + "\"";
            }
        }
        passed = problem.isEmpty();
        return passed ? juce::String (tried) + " values: every text reads back to a value with the same text" : problem;
    });

    timed (report, "the host's bypass", [&] (bool& passed) -> juce::String {
        auto fresh = make (host, error);   // every other parameter at its default
        if (fresh == nullptr)
            return (passed = false, "could not make an instance: " + error);
        auto* p = fresh.get();
        auto* bypass = p->getBypassParameter();
        if (bypass == nullptr)
            return (passed = false, "no bypass parameter");
        bool finite = true;
        // One block is run first because the latency may only be reported once audio has gone
        // through, and the comparison below depends on it.
        process (*p, noise (2, defaultBlock, 0.05f, 10), fixed (defaultBlock), finite);
        const int latency = reportedLatency (*p);
        // One second beyond the latency. Only the second half is compared, which leaves the first
        // half for the switch to settle. With a latency of 512 the length is 48512, and output
        // 24256 is held against input 23744. The input index stays at zero or above for latencies
        // up to 48000.
        const int length = latency + (int) defaultRate;
        const auto in = noise (2, length, 0.05f, 9);

        bypass->setValue (1.0f);
        const auto dry = process (*p, in, fixed (defaultBlock), finite);
        float worst = 0.0f;
        for (int i = length / 2; i < length; ++i)
            worst = juce::jmax (worst, std::abs (dry[0][(size_t) i] - in[0][(size_t) (i - latency)]));

        bypass->setValue (0.0f);
        const auto wet = process (*p, in, fixed (defaultBlock), finite);
        double difference = 0.0;
        for (int i = length / 2; i < length; ++i)
            difference += std::abs (wet[0][(size_t) i] - in[0][(size_t) (i - latency)]);

        // Bypassed output may stray from the delayed input by less than 0.0001. With the bypass
        // off, any difference at all will do, so the check relies on the plug-in's defaults
        // changing the sound.
        passed = finite && worst < 1.0e-4f && difference > 0.0;
        return "on: input delayed by the latency (largest difference " + juce::String (worst) + "); off: processed again"
               + (difference > 0.0 ? "" : " NOT") + (finite ? "" : "; output NOT finite");
    });
}

//==============================================================================
// Hosts wrap a plug-in's own state in their own; garbage must reach the plug-in inside that wrapping.
juce::MemoryBlock withPluginState (const juce::String& format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& inner)
{
    if (format == "VST3")
    {
        // The VST3 host's state is an XML blob whose IComponent element holds the plug-in's state
        // as text. That text is MemoryBlock's own encoding, with the size in front, and not
        // standard Base64, so it has to be written and read with the same class.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        {
            if (auto* component = xml->getChildByName ("IComponent"))
            {
                component->deleteAllTextElements();
                component->addTextElement (inner.toBase64Encoding());
            }
            juce::MemoryBlock out;
            juce::AudioProcessor::copyXmlToBinary (*xml, out);
            return out;
        }
        return {};
    }
    // The LV2 host's state is the plug-in's state in Turtle: its one string property holds the plug-in's blob.
    auto text = hostState.toString();
    const int key = text.indexOf (":StateString>");
    const int open = text.indexOf (key, "\"");
    const int close = text.indexOf (open + 1, "\"");
    if (key < 0 || open < 0 || close < 0)
        return {};
    // Both quotes stay, as the first part ends with the opening one and the last part begins with
    // the closing one. The encoding itself contains no quote, so the property cannot end early.
    text = text.substring (0, open + 1) + inner.toBase64Encoding() + text.substring (close);
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The plug-in's own state inside the host's wrapping (see withPluginState); empty when it cannot be found.
juce::MemoryBlock pluginStateIn (const juce::String& format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock inner;
    if (format == "VST3")
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                inner.fromBase64Encoding (component->getAllSubText());
        return inner;
    }
    const auto text = hostState.toString();
    const int key = text.indexOf (":StateString>");
    const int open = text.indexOf (key, "\"");
    const int close = text.indexOf (open + 1, "\"");
    if (key >= 0 && open >= 0 && close >= 0)
        inner.fromBase64Encoding (text.substring (open + 1, close));
    return inner;
}

/** A plug-in state of this family's kind (the framework's XML blob first, anything the wrapper adds after it) with
    the face text replaced: the text as the blob's writer saves it, character references included. */
juce::MemoryBlock withFaceText (const juce::MemoryBlock& inner, const juce::String& ui)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    if (xml == nullptr || inner.getSize() < 8)
        return {};
    // The blob is a 4-byte marker, a 4-byte little-endian text length, the text and a closing
    // zero, so it takes the length plus 9 bytes. A length of 1000 in a state of 1040 bytes leaves
    // 31 bytes that the wrapper added. The minimum keeps a length larger than the state from
    // reaching past its end.
    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (inner.getData(), 4));
    const auto blobSize = juce::jmin ((size_t) inner.getSize(), (size_t) textLength + 9);
    xml->setAttribute ("ui", ui);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    // The tail is taken from the old block at the old blob's size, because the new text may have
    // made the new blob longer or shorter.
    out.append (juce::addBytesToPointer (inner.getData(), blobSize), inner.getSize() - blobSize);
    return out;
}

void state (Host& host, Report& report)
{
    juce::String error;
    // The first is set up and saved; the other two load what it saved. The checks below build on
    // each other: the second one loads the state in the first check, is played in the next and
    // serves as the reference after that, so their order matters.
    auto a = make (host, error);
    auto b = make (host, error);
    auto c = make (host, error);
    if (a == nullptr || b == nullptr || c == nullptr)
        return report.add ("state", false, "could not make three instances: " + error, 0.0);
    std::mt19937 rng (17);
    setAll (*a, rng);
    bool finite = true;
    process (*a, noise (2, defaultBlock, 0.1f, 1), fixed (defaultBlock), finite);   // the values reach the plug-in
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto first = stateOf (*a);

    timed (report, "state saved, restored into a fresh instance, saved again: the same", [&] (bool& passed) -> juce::String {
        b->setStateInformation (first.getData(), (int) first.getSize());
        const auto second = stateOf (*b);
        passed = first == second;
        return juce::String ((int) first.getSize()) + " bytes " + (passed ? "equal" : "DIFFER");
    });

    // Two fresh instances given the state: an instance that has run keeps its history (an LV2 plug-in of this
    // framework cannot be reset by its host), so the original is not compared.
    timed (report, "two fresh instances given that state sound the same", [&] (bool& passed) -> juce::String {
        c->setStateInformation (first.getData(), (int) first.getSize());
        const auto in = noise (2, 2 * (int) defaultRate, 0.05f, 21);
        const auto outB = process (*b, in, fixed (defaultBlock), finite);
        const auto outC = process (*c, in, fixed (defaultBlock), finite);
        passed = finite && outB == outC;
        int firstDifference = -1;
        // Only for the report: the search ends with the first channel that differs, so the sample
        // named is the first in that channel and not necessarily the earliest of all.
        for (size_t ch = 0; ch < outB.size() && firstDifference < 0; ++ch)
            for (size_t i = 0; i < outB[ch].size(); ++i)
                if (outB[ch][i] != outC[ch][i])
                {
                    firstDifference = (int) i;
                    break;
                }
        return "2 s of noise: outputs " + juce::String (passed ? "identical" : "DIFFER from sample " + juce::String (firstDifference));
    });

    // Face text that reached a state as UTF-16 halves (an escaped pair in the page's JSON) was written as one
    // character reference per half; such a state loads whole, with each pair joined and a lone half as U+FFFD.
    timed (report, "a state whose face text holds UTF-16 halves loads with its parameters and the text whole", [&] (bool& passed) -> juce::String {
        const juce::juce_wchar halves[] = { 'f', 0xd83d, 0xde00, ' ', 0xd83d, ' ', 0xe9, 0x4e2d, 0x1f3b5, 0 };
        // The pair d83d, de00 joins to 10000 + (3d << 10) + 200 = 1f600, all in hexadecimal. The
        // second d83d is followed by a space and so has no partner, which makes it fffd. The
        // characters after it were whole from the start and have to come through unchanged.
        const juce::juce_wchar whole[] = { 'f', 0x1f600, ' ', 0xfffd, ' ', 0xe9, 0x4e2d, 0x1f3b5, 0 };
        const auto inner = withFaceText (pluginStateIn (host.formatName(), first), juce::String (juce::CharPointer_UTF32 (halves)));
        const auto wrapped = withPluginState (host.formatName(), first, inner);
        if (inner.isEmpty() || wrapped.isEmpty())
            return (passed = false, "could not find the plug-in's state inside the " + host.formatName() + " host's");
        auto d = make (host, error);
        if (d == nullptr)
            return (passed = false, "could not make an instance: " + error);
        d->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        // Held against b, which loaded the same state as it was saved: the values a host set on a are its own,
        // not yet stepped for a choice (0.37 of two items reads back from any load as 0).
        int sameValues = 0;
        for (int i = 0; i < b->getParameters().size(); ++i)
            sameValues += std::abs (b->getParameters()[i]->getValue() - d->getParameters()[i]->getValue()) < 1.0e-6f ? 1 : 0;
        // The face text is read by saving the new instance again and unwrapping the result, so it
        // has gone through both a load and a save. If no XML is found the text stays empty and the
        // check fails.
        const auto loaded = pluginStateIn (host.formatName(), stateOf (*d));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (loaded.getData(), (int) loaded.getSize());
        const auto ui = xml != nullptr ? xml->getStringAttribute ("ui") : juce::String();
        passed = sameValues == b->getParameters().size() && ui == juce::String (juce::CharPointer_UTF32 (whole));
        return juce::String (sameValues) + " of " + juce::String (b->getParameters().size()) + " parameter values loaded; face text "
               + (ui == juce::String (juce::CharPointer_UTF32 (whole)) ? "whole" : "\"" + ui + "\"");
    });

    timed (report, "garbage, empty and huge states change nothing", [&] (bool& passed) -> juce::String {
        const auto before = stateOf (*a);
        std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;
        juce::MemoryBlock garbage (4096), huge (64 << 20);
        // A fixed seed, so that each run tries the same bits and a failure can be repeated.
        juce::Random random (5);
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());
        random.fillBitsRandomly (huge.getData(), huge.getSize());
        cases.emplace_back ("garbage", garbage);
        cases.emplace_back ("empty", juce::MemoryBlock());
        cases.emplace_back ("huge (64 MB)", huge);
        juce::StringArray seen;
        for (const auto& [label, inner] : cases)
        {
            const auto wrapped = withPluginState (host.formatName(), before, inner);
            // Even the empty case has the host's wrapping around it, so an empty result here means
            // that the wrapping could not be built, and the check fails without trying the case.
            if (wrapped.isEmpty())
                return (passed = false, "could not wrap a state for " + host.formatName());
            // Wrapped, the bytes can get past the host's own parsing to the plug-in; bare, they
            // meet that parsing first. The state is compared once after both, so "CHANGED" does
            // not tell which of the two did it.
            a->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
            a->setStateInformation (inner.getData(), (int) inner.getSize());   // unwrapped as well
            const bool same = stateOf (*a) == before;
            passed = passed && same;
            seen.add (label + (same ? " unchanged" : " CHANGED the state"));
        }
        return seen.joinIntoString (", ");
    });
}

//==============================================================================
// An address inside the plug-in's shared object, for the watch to judge each deed's stack by.
const void* addressInside (const juce::File& module)
{
    const void* address = nullptr;
    // The module is only looked up, not loaded, so realtime makes its instance first, and that
    // instance also keeps the address valid after the dlclose. The result is null if the module is
    // not loaded or has neither entry point.
    if (void* handle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_NOLOAD))
    {
        for (const char* entry : { "GetPluginFactory", "lv2_descriptor" })
            if (void* symbol = dlsym (handle, entry))
                address = symbol;
        dlclose (handle);
    }
    return address;
}

void realtime (Host& host, Report& report)
{
    timed (report, "no allocation, wait, sleep or output by the plug-in's code on the audio thread", [&] (bool& passed) -> juce::String {
        juce::String error;
        auto p = make (host, error);
        if (p == nullptr)
            return (passed = false, "could not make an instance: " + error);
        const void* plugin = addressInside (host.module());
        if (plugin == nullptr)
            return (passed = false, "the plug-in's entry point is not in " + host.module().getFullPathName());

        std::atomic<bool> stop { false };
        bool finite = true;
        std::thread automation;
        std::thread audio ([&] {
            process (*p, noise (2, 300 * defaultBlock, 0.05f, 2), fixed (defaultBlock), finite);   // warm up
            // Started from the audio thread after the warm-up, so the parameters begin to move
            // just before the watched blocks. The calling thread joins audio before it touches
            // this object, so the assignment is complete by then.
            automation = std::thread ([&] {
                std::mt19937 rng (19);
                while (! stop.load())
                {
                    setAll (*p, rng);
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });
            // The noise is made before the watch starts, since building it allocates. The scope
            // opens last and covers nothing but the process call.
            const auto input = noise (2, 600 * defaultBlock, 0.05f, 4);
            orvel::watch::reset();
            const orvel::watch::WatchedScope watched;
            process (*p, input, fixed (defaultBlock), finite);
        });
        audio.join();
        stop = true;
        automation.join();

        using orvel::watch::Party;
        const auto blame = orvel::watch::blame (orvel::watch::seen(), plugin);
        // Only the plug-in's own code decides the result. What the wrapper and the host side did
        // is given in the text for information.
        passed = finite && blame.allOf (Party::ownCode) == 0;
        return "600 blocks with automation from another thread: the plug-in's code " + blame.describe (Party::ownCode)
               + "; the framework's wrapper inside it " + blame.describe (Party::wrapper)
               + "; host side " + blame.describe (Party::host) + (finite ? "" : "; output NOT finite");
    });
}

//==============================================================================
bool hasDisplay()
{
    // An empty DISPLAY counts as none, just like one that is not set.
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// The framework's hosting embeds a plug-in's X11 window in a component that answers the window's resize with a
// message holding its own address, so deleting the editor while such a message waits crashes the host when the
// message comes (seen as a segmentation fault in the next check on a busy machine). The messages already posted
// are let through first, and the editor is deleted by a message queued behind any posted meanwhile.
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor> editor)
{
    auto& messages = *juce::MessageManager::getInstance();
    messages.runDispatchLoopUntil (50);
    auto deleted = std::make_shared<bool> (false);
    // The callback has to be copyable, which a unique_ptr is not, so the editor is released to a
    // raw pointer and the message becomes its owner. The shared flag lets the loop below wait
    // until the deletion has run, so on return the processor has no editor left and can make
    // another.
    juce::MessageManager::callAsync ([e = editor.release(), deleted] { delete e; *deleted = true; });
    while (! *deleted)
        messages.runDispatchLoopUntil (10);
}

void editor (Host& host, Report& report, bool wanted)
{
    const juce::String openClose = "editor opened and closed 10 times", withAudio = "editor open while audio runs";
    // A missing display is named first, even if the editor was not asked for. Both checks are then
    // reported as skipped, so the summary still counts them.
    const juce::String why = ! hasDisplay() ? "no display (DISPLAY is not set)"
                           : ! wanted       ? "not asked for (--editor)" : "";
    if (why.isNotEmpty())
    {
        report.skip (openClose, why);
        report.skip (withAudio, why);
        return;
    }
    juce::String error;
    auto p = make (host, error);
    if (p == nullptr)
        return report.add (openClose, false, "could not make an instance: " + error, 0.0);
    if (! p->hasEditor())
        return report.skip (openClose, "the plug-in has no editor");

    juce::Desktop::getInstance().getDisplays();   // starts the window system
    keepCountingXErrors();
    auto showFor = [&] (int ms) -> bool {
        std::unique_ptr<juce::AudioProcessorEditor> e (p->createEditorIfNeeded());
        if (e == nullptr)
            return false;
        juce::DocumentWindow window ("plugin-check", juce::Colours::black, 0);
        // The window does not own the editor; the true makes it take the editor's size. The
        // content is cleared before closeEditor, so that the window holds no pointer to a deleted
        // component.
        window.setContentNonOwned (e.get(), true);
        window.setVisible (true);
        keepCountingXErrors();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
        window.clearContentComponent();
        closeEditor (std::move (e));
        return true;
    };

    timed (report, openClose, [&] (bool& passed) -> juce::String {
        for (int i = 0; i < 10; ++i)
            if (! showFor (200))
                return (passed = false, "no editor at opening " + juce::String (i + 1));
        return "10 editors shown for 0.2 s and destroyed; X errors since the start: " + xErrorsSeen();
    });

    timed (report, withAudio, [&] (bool& passed) -> juce::String {
        bool finite = true;
        std::atomic<bool> done { false };
        std::thread audio ([&] { process (*p, noise (2, 3 * (int) defaultRate, 0.05f, 8), fixed (defaultBlock), finite); done = true; });
        // The editor needs the message loop, which showFor runs on this thread while the audio has
        // its own. The result is kept and not acted on at once, because the audio thread has to be
        // joined in either case.
        const bool shown = showFor (1500);
        audio.join();
        passed = shown && finite;
        return juce::String ("3 s of audio on another thread while the editor was open: output ") + (finite ? "finite" : "NOT finite")
               + "; X errors since the start: " + xErrorsSeen();
    });
}

} // namespace

// The editor group is called in both modes, so without withEditor its checks show as skipped. It
// comes last, so the other results are already printed if a window brings the process down.
void runBattery (Host& host, Report& report, bool withEditor, bool editorOnly)
{
    if (! editorOnly)
    {
        lifecycle (host, report);
        rates (host, report);
        parameters (host, report);
        state (host, report);
        realtime (host, report);
    }
    editor (host, report, withEditor);
}

} // namespace check
