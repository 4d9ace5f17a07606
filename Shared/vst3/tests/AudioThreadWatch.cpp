// Replaces the global allocation functions and interposes the blocking pthread lock calls and JUCE's
// blocking spin-lock entry, counting what a watched thread does. Linking this library into a test program
// brings all of it in (see orvel_watch_audio_thread in the tests' CMake file).
#include "AudioThreadWatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace
{

thread_local bool watching = false;       // set on the audio thread while it is being watched
std::atomic<int> allocations { 0 }, blockingLocks { 0 };

void* allocate (std::size_t size)
{
    if (watching)
        allocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    if (watching)
        allocations.fetch_add (1);
    const auto a = (std::size_t) align;
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

template <typename Fn>
Fn real (const char* name)
{
    static_assert (sizeof (Fn) == sizeof (void*));
    void* symbol = dlsym (RTLD_NEXT, name);
    Fn fn;
    std::memcpy (&fn, &symbol, sizeof (fn));
    return fn;
}

void noteLock()
{
    if (watching)
        blockingLocks.fetch_add (1);
}

} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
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
void __wrap__ZNK4juce8SpinLock5enterEv (const void* lock)
{
    noteLock();
    __real__ZNK4juce8SpinLock5enterEv (lock);
}
}

namespace orvel::test
{

void watchThisThread (bool on) noexcept { watching = on; }

AudioThreadCounts audioThreadCounts() noexcept { return { allocations.load(), blockingLocks.load() }; }

void resetAudioThreadCounts() noexcept
{
    allocations = 0;
    blockingLocks = 0;
}

} // namespace orvel::test
