// Whole-product real-time safety: in steady state the processor's processBlock neither allocates nor
// waits for a lock. This program replaces the global allocation functions and interposes the blocking
// pthread lock calls and JUCE's blocking spin-lock entry, counting what the audio thread does.

#include <OrvelShell.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <random>
#include <semaphore.h>
#include <thread>

namespace
{

// The flag is per thread, so a thread that never sets it can allocate and lock freely without
// changing the counts.
thread_local bool watching = false;       // set on the audio thread while it is being watched
// Both totals are shared by the whole program, so a test has to zero them before the stretch it
// measures.
std::atomic<int> allocations { 0 }, blockingLocks { 0 };

// It must take memory from malloc and never from new, which would lead straight back here and
// recurse without end.
void* allocate (std::size_t size)
{
    if (watching)
        allocations.fetch_add (1);
    // A zero-byte request asks malloc for 1 byte, because malloc (0) may return null and that
    // would be mistaken for running out of memory.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    if (watching)
        allocations.fetch_add (1);
    const auto a = (std::size_t) align;
    // aligned_alloc expects a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 gives (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

// Finds the library function that an interposed one stands in front of. The caller names the exact
// function type, since the symbol comes back untyped.
template <typename Fn>
Fn real (const char* name)
{
    static_assert (sizeof (Fn) == sizeof (void*));
    // RTLD_NEXT starts the search after the object making this call. An ordinary lookup could find
    // the replacement in this program, which would then call itself forever.
    void* symbol = dlsym (RTLD_NEXT, name);
    Fn fn;
    // The bytes are copied because a cast from an object pointer to a function pointer is only
    // conditionally supported in C++.
    std::memcpy (&fn, &symbol, sizeof (fn));
    return fn;
}

// It counts the call, not the delay: a lock that is free at that moment still counts, so the
// result does not depend on thread timing.
void noteLock()
{
    if (watching)
        blockingLocks.fetch_add (1);
}

} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms must report failure as null. An exception leaving a noexcept function would
// end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Memory from malloc and from aligned_alloc is both released with free, so all the delete forms
// share one body. Releases are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// C linkage keeps these names unmangled, so calls to the pthread functions resolve to them.
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    // The lookup runs on the first call only; later calls reuse the pointer.
    static auto fn = real<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    return fn (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    static auto fn = real<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    return fn (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    static auto fn = real<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    return fn (l);
}

int sem_wait (sem_t* s)
{
    noteLock();
    static auto fn = real<int (*) (sem_t*)> ("sem_wait");
    return fn (s);
}

// juce::SpinLock::enter() const spins until the lock is free: a wait, unlike tryEnter. Linked with
// --wrap, so every call from outside JUCE's own source lands here.
void __real__ZNK4juce8SpinLock5enterEv (const void* lock);
// The object of a member function arrives as a hidden first argument, which is why a plain C
// function with one pointer can stand in for it.
void __wrap__ZNK4juce8SpinLock5enterEv (const void* lock)
{
    noteLock();
    __real__ZNK4juce8SpinLock5enterEv (lock);
}
}

namespace
{

void fill (juce::AudioBuffer<float>& buffer, std::mt19937& rng, float level)
{
    std::normal_distribution<float> g (0.0f, level);
    // Noise with a click of 0.3 on top at every 97th sample. A block of 512 gets six clicks per
    // channel, at 0, 97, 194, 291, 388 and 485.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, g (rng) + (i % 97 == 0 ? 0.3f : 0.0f));
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that JUCE's
// setter expects. A failed ASSERT returns from this helper only, so the calling test goes on.
void setPlain (orvel::ShellProcessor& proc, const char* id, float value)
{
    auto* param = proc.apvts.getParameter (id);
    ASSERT_NE (nullptr, param);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Proves the counters work before the next test relies on them reading zero.
TEST (RealtimeSafety, CountersSeeWhatTheyShouldOnTheWatchedThreadOnly)
{
    watching = true;
    auto* p = new int (3);
    juce::CriticalSection section;
    section.enter();
    section.exit();
    const juce::SpinLock spin;
    spin.enter();
    spin.exit();
    watching = false;
    delete p;
    EXPECT_EQ (1, allocations.load());
    EXPECT_EQ (2, blockingLocks.load()) << "one mutex and one spin-lock wait";

    // The counts from the first half must go, or the zero checks below would fail.
    allocations = 0;
    blockingLocks = 0;
    std::thread other ([] { delete new int (4); juce::CriticalSection s; const juce::ScopedLock l (s); });
    other.join();
    EXPECT_EQ (0, allocations.load());
    EXPECT_EQ (0, blockingLocks.load());
}

TEST (RealtimeSafety, SteadyStateProcessBlockNeitherAllocatesNorWaits)
{
    for (const int channels : { 2, 1 })
    {
        orvel::ShellProcessor proc;
        auto layout = proc.getBusesLayout();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.getMainInputChannelSet() = set;
        layout.getMainOutputChannelSet() = set;
        ASSERT_TRUE (proc.setBusesLayout (layout));

        constexpr int block = 512;
        proc.prepareToPlay (48000.0, block);
        // Also guards the test's worth: a processor without its real engine could pass the counts
        // trivially.
        ASSERT_EQ (2048, proc.getLatencySamples()) << "the real denoiser at the Balanced window";
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        std::mt19937 rng (42);

        // Warm up: a few seconds of sound bring every lazily made table and tracker into use.
        for (int i = 0; i < 400; ++i)
        {
            // 400 blocks of 512 samples are 204800 samples, about 4.3 seconds at 48 kHz. Nothing
            // is counted, as the flag is still off.
            fill (buffer, rng, 0.02f);
            proc.processBlock (buffer, midi);
        }

        // The message thread polls the engine meanwhile, as the editor and the timer do.
        std::atomic<bool> stop { false };
        std::thread message ([&] {
            while (! stop.load())
            {
                juce::DynamicObject data;
                proc.engine->report (data);
                proc.engine->idle (proc.readParams().data());
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        allocations = 0;
        blockingLocks = 0;
        for (int i = 0; i < 600; ++i)
        {
            // Parameters change while the flag is off, so the cost of notifying listeners is left
            // out and only processBlock's reaction to the new value is measured.
            if (i == 200)
                setPlain (proc, "reduction", 30.0f);
            if (i == 300)
                setPlain (proc, "threshold", -6.0f);
            if (i == 400)
                setPlain (proc, "bypass", 1.0f);
            if (i == 450)
                setPlain (proc, "bypass", 0.0f);
            fill (buffer, rng, i < 500 ? 0.02f : 0.0f);
            // This buffer refers to the existing samples without copying them. Every third block
            // has 512 samples and the others 475, so none exceeds the prepared size.
            juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), channels, i % 3 == 0 ? block : block - 37);
            watching = true;
            proc.processBlock (io, midi);
            watching = false;
        }
        // The polling thread uses proc, so it must end before proc is destroyed at the end of this
        // pass; destroying a joinable std::thread would also terminate the program.
        stop = true;
        message.join();

        EXPECT_EQ (0, allocations.load()) << channels << " channel(s)";
        EXPECT_EQ (0, blockingLocks.load()) << channels << " channel(s)";
    }
}

} // namespace
