// The shell's own real-time safety, with a test engine: in steady state processBlock neither allocates nor
// waits, sleeps or writes, through parameter changes, the bypass crossfade and changing block sizes. First,
// the watch itself: an engine that does each wrong thing on the audio thread is seen and blamed.
#include "ShellFixture.h"

#include <ThreadWatch.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

using namespace orvel;
using namespace orvel::test;
using orvel::watch::Deed;
using orvel::watch::Party;

namespace
{

// Each value except none selects one misdeed in FaultyEngine::process.
enum class Fault
{
    none, mallocCall, reallocCall, growingString, vectorPush, mutexLock, spinLockEnter, sleepCall, printCall, consoleStream
};

/** An engine that does one wrong thing on every block, each from a function of its own. */
class FaultyEngine : public RecordingEngine
{
public:
    Fault fault = Fault::none;

    void process (juce::AudioBuffer<float>& io, const float* params, const HostInfo& host) override
    {
        // The base class records first. Its copies have reached full size after one block, so from
        // then on the chosen fault is the only deed to be seen.
        RecordingEngine::process (io, params, host);
        switch (fault)
        {
            case Fault::none: break;
            case Fault::mallocCall: allocateWithMalloc(); break;
            case Fault::reallocCall: growWithRealloc(); break;
            case Fault::growingString: growString(); break;
            case Fault::vectorPush: pushToVector(); break;
            case Fault::mutexLock: lockMutex(); break;
            case Fault::spinLockEnter: enterSpinLock(); break;
            case Fault::sleepCall: sleepBriefly(); break;
            case Fault::printCall: printLine(); break;
            case Fault::consoleStream: streamToConsole(); break;
        }
    }

    // Inlining would merge this function into process and its name would vanish from the stack, so
    // the blame could not be checked. The same holds for the other fault functions.
    __attribute__ ((noinline)) void allocateWithMalloc()
    {
        // The volatile sink makes the pointer observable, otherwise the compiler could remove the
        // malloc and free pair.
        sink = std::malloc (64);
        std::free (sink);
        ++locked;   // no tail call: the stack keeps this function
    }

    __attribute__ ((noinline)) void growWithRealloc()
    {
        // The assignment yields the new size, so successive calls ask for 4096, 8192 and 12288
        // bytes. The block is kept between calls and freed in the destructor.
        grown = std::realloc (grown, grownSize += 4096);
        ++locked;
    }

    __attribute__ ((noinline)) void growString()
    {
        // The text is never cleared, so each watched block has to outgrow the capacity. Three
        // calls need 49, 98 and 147 characters, which a capacity doubling from 49 to 98 to 196
        // meets with one allocation each.
        text += "a string that grows past any small-string buffer ";
        ++locked;
    }

    __attribute__ ((noinline)) void pushToVector()
    {
        // The values also pile up across blocks. With doubling capacity the first call grows step
        // by step to 64, the second to 128 and the third to 256, so every call allocates at least
        // once.
        for (int i = 0; i < 64; ++i)
            values.push_back (i);
        ++locked;
    }

    __attribute__ ((noinline)) void lockMutex()
    {
        // No other thread competes for this mutex; the call to lock it is what the watch must
        // notice.
        const std::lock_guard<std::mutex> lock (mutex);
        ++locked;
    }

    __attribute__ ((noinline)) void enterSpinLock()
    {
        const juce::SpinLock::ScopedLockType lock (spin);
        ++locked;
    }

    __attribute__ ((noinline)) void sleepBriefly()
    {
        // The time must be above zero, as sleep_for may return without sleeping for a zero
        // duration.
        std::this_thread::sleep_for (std::chrono::microseconds (1));
        ++locked;
    }

    __attribute__ ((noinline)) void printLine()
    {
        // A precision of zero prints no characters, yet printf is still called.
        std::printf ("%.0s", nothing);
        ++locked;
    }

    __attribute__ ((noinline)) void streamToConsole()
    {
        std::cerr << nothing << std::flush;
        ++locked;
    }

    ~FaultyEngine() override { std::free (grown); }

    const char* volatile nothing = "";   // prints nothing, but not known to at compile time
    void* volatile sink = nullptr;
    void* grown = nullptr;
    size_t grownSize = 0;
    std::string text;
    std::vector<int> values;
    std::mutex mutex;
    juce::SpinLock spin;
    volatile int locked = 0;
};

Config faultyConfig()
{
    auto config = recordingConfig();
    config.makeEngine = [] { return std::make_unique<FaultyEngine>(); };
    return config;
}

} // namespace

TEST (RealtimeSafety, TheWatchCountsAndBlamesEveryKindOfFaultOnTheAudioThread)
{
    // The function text is searched for in the blamed name, so it must match the method's spelling
    // in FaultyEngine.
    struct Case { Fault fault; Deed deed; const char* function; };
    const Case cases[] = {
        { Fault::mallocCall, Deed::allocation, "allocateWithMalloc" },
        { Fault::reallocCall, Deed::allocation, "growWithRealloc" },
        { Fault::growingString, Deed::allocation, "growString" },
        { Fault::vectorPush, Deed::allocation, "pushToVector" },
        { Fault::mutexLock, Deed::wait, "lockMutex" },
        { Fault::spinLockEnter, Deed::wait, "enterSpinLock" },
        { Fault::sleepCall, Deed::sleep, "sleepBriefly" },
        { Fault::printCall, Deed::output, "printLine" },
        { Fault::consoleStream, Deed::output, "streamToConsole" },
    };

    for (const auto& c : cases)
    {
        // Each case gets a new shell and engine, so no grown string or vector carries over from
        // the one before.
        ShellProcessor shell (faultyConfig);
        shell.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        // A cast to a reference throws if the engine is of another type, instead of giving null.
        auto& engine = dynamic_cast<FaultyEngine&> (*shell.engine);

        watch::reset();
        std::thread audio ([&] {
            shell.processBlock (buffer, midi);   // the shell's first block may settle things
            // The fault is set on the audio thread itself, between two blocks, so no other thread
            // touches the field while process reads it.
            engine.fault = c.fault;
            // Watching starts after the settling block and lasts until the lambda ends, covering
            // exactly the three faulty blocks.
            const watch::WatchedScope watched;
            for (int i = 0; i < 3; ++i)
                shell.processBlock (buffer, midi);
        });
        audio.join();

        const auto seen = watch::seen();
        const auto blame = watch::blame (seen, (const void*) &faultyConfig);
        // At least 3 rather than exactly 3, because one block may do the deed several times, as
        // the first growth of the vector does.
        EXPECT_GE (seen.total (c.deed), 3) << c.function << ": once a block at least";
        EXPECT_EQ (seen.all(), seen.total (c.deed)) << c.function << ": nothing else";
        EXPECT_EQ (blame.of (Party::ownCode, c.deed), seen.total (c.deed)) << c.function << ": " << blame.describe (Party::ownCode);
        // The list must hold exactly one name before element 0 is read below; continue skips that
        // read and lets the remaining cases run.
        if (blame.functions[(size_t) Party::ownCode].size() != 1u)
        {
            ADD_FAILURE() << c.function << ": blamed on one function, not on " << blame.describe (Party::ownCode);
            continue;
        }
        EXPECT_NE (blame.functions[(size_t) Party::ownCode][0].find (c.function), std::string::npos)
            << "blamed on " << blame.functions[(size_t) Party::ownCode][0] << ", not on " << c.function;
    }
}

// The counterpart of the test above: the same kinds of deed on a thread without a WatchedScope
// must leave no trace.
TEST (RealtimeSafety, OnlyWatchedThreadsAreSeen)
{
    watch::reset();
    std::thread other ([] {
        delete new int (4);
        std::mutex m;
        const std::lock_guard<std::mutex> lock (m);
        std::this_thread::sleep_for (std::chrono::microseconds (1));
    });
    other.join();
    EXPECT_EQ (watch::seen().all(), 0);
}

TEST (RealtimeSafety, ShellProcessBlockNeitherAllocatesNorWaits)
{
    for (const int channels : { 2, 1 })
    {
        // The engine is not given the bypass here, so the toggling below goes through the shell's
        // own crossfade, with an engine latency of 100 samples.
        ShellProcessor shell ([] { return recordingConfig (false, 100); });
        auto layout = shell.getBusesLayout();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.getMainInputChannelSet() = set;
        layout.getMainOutputChannelSet() = set;
        // The layout must be in place before prepareToPlay, which prepares the engine for the
        // channel count.
        ASSERT_TRUE (shell.setBusesLayout (layout));

        constexpr int block = 512;
        shell.prepareToPlay (48000.0, block);
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        std::mt19937 rng (3);
        std::normal_distribution<float> g (0.0f, 0.1f);
        auto fill = [&] { for (int ch = 0; ch < channels; ++ch) for (int i = 0; i < block; ++i) buffer.setSample (ch, i, g (rng)); };

        fill();
        shell.processBlock (buffer, midi);   // the test engine keeps copies: let them reach full size

        // Clears whatever was recorded earlier, including by the previous channel count.
        watch::reset();
        for (int i = 0; i < 300; ++i)
        {
            // Bypass goes on at block 100 and off at block 150, so both fades run within the 300
            // blocks. The change itself is made outside the watched scope.
            if (i == 100)
                setPlain (shell, "bypass", 1.0f);
            if (i == 150)
                setPlain (shell, "bypass", 0.0f);
            fill();
            juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), channels, i % 3 == 0 ? block : block - 37);
            // Declared after io, so it is destroyed first: neither building nor destroying the
            // buffer is watched, only processBlock.
            const watch::WatchedScope audioThread;
            shell.processBlock (io, midi);
        }
        const auto seen = watch::seen();
        // The blame text is built only when the check fails, and then names the functions
        // responsible.
        EXPECT_EQ (0, seen.all()) << channels << " channel(s): "
                                  << watch::blame (seen, (const void*) &faultyConfig).describe (Party::ownCode);
    }
}
