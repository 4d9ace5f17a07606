#include "ThreadWatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace
{

using orvel::watch::Deed;

thread_local bool watching = false;
thread_local bool observing = false;   // the observer may call what it observes
std::atomic<orvel::watch::Observer> observer { nullptr };

void report (Deed deed, void* caller) noexcept
{
    if (! watching || observing)
        return;
    if (auto* fn = observer.load())
    {
        observing = true;
        fn (deed, caller);
        observing = false;
    }
}

void* allocate (std::size_t size, void* caller)
{
    report (Deed::allocation, caller);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align, void* caller)
{
    report (Deed::allocation, caller);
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

} // namespace

namespace orvel::watch
{

void setObserver (Observer fn) noexcept { observer = fn; }
void watchThisThread (bool on) noexcept { watching = on; }
void noteBlockingWait (void* caller) noexcept { report (Deed::blockingWait, caller); }

} // namespace orvel::watch

#define CALLER __builtin_return_address (0)

void* operator new (std::size_t size) { return allocate (size, CALLER); }
void* operator new[] (std::size_t size) { return allocate (size, CALLER); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size, CALLER); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size, CALLER); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a, CALLER); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a, CALLER); }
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
    report (Deed::blockingWait, CALLER);
    static auto fn = real<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    return fn (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    report (Deed::blockingWait, CALLER);
    static auto fn = real<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    return fn (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    report (Deed::blockingWait, CALLER);
    static auto fn = real<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    return fn (l);
}

int sem_wait (sem_t* s)
{
    report (Deed::blockingWait, CALLER);
    static auto fn = real<int (*) (sem_t*)> ("sem_wait");
    return fn (s);
}
}
