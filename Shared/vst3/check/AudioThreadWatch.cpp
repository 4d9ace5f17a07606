#include "AudioThreadWatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace check::watch
{
namespace
{

thread_local bool watching = false;
thread_local bool inside = false;   // the counting itself may call what it counts
std::atomic<int> pluginAllocations { 0 }, pluginLocks { 0 }, otherAllocations { 0 }, otherLocks { 0 };
void* pluginBase = nullptr;         // the watched shared object, as dladdr names it

bool fromPlugin (void* caller)
{
    Dl_info info {};
    return dladdr (caller, &info) != 0 && info.dli_fbase == pluginBase;
}

// The stacks seen, filled by the watched thread alone and read after it has finished.
constexpr int maxStacks = 32, maxFrames = 24;
struct Seen
{
    void* frames[maxFrames];
    int depth, allocations, locks;
};
Seen seen[maxStacks];
int seenCount = 0;

void remember (bool allocation)
{
    Seen s {};
    s.depth = backtrace (s.frames, maxFrames);
    for (int i = 0; i < seenCount; ++i)
    {
        if (seen[i].depth == s.depth && std::memcmp (seen[i].frames, s.frames, sizeof (void*) * (size_t) s.depth) == 0)
        {
            (allocation ? seen[i].allocations : seen[i].locks)++;
            return;
        }
    }
    if (seenCount < maxStacks)
    {
        (allocation ? s.allocations : s.locks) = 1;
        seen[seenCount++] = s;
    }
}

void note (void* caller, std::atomic<int>& plugin, std::atomic<int>& other)
{
    if (! watching || inside)
        return;
    inside = true;
    const bool mine = fromPlugin (caller);
    (mine ? plugin : other).fetch_add (1);
    if (mine)
        remember (&plugin == &pluginAllocations);
    inside = false;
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

void* allocate (std::size_t size, void* caller)
{
    note (caller, pluginAllocations, otherAllocations);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align, void* caller)
{
    note (caller, pluginAllocations, otherAllocations);
    const auto a = (std::size_t) align;
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

} // namespace

void begin (const std::string& modulePath)
{
    pluginBase = nullptr;
    if (void* handle = dlopen (modulePath.c_str(), RTLD_LAZY | RTLD_NOLOAD))
    {
        Dl_info info {};
        for (const char* entry : { "GetPluginFactory", "lv2_descriptor" })
            if (void* symbol = dlsym (handle, entry); symbol != nullptr && dladdr (symbol, &info) != 0)
                pluginBase = info.dli_fbase;
        dlclose (handle);
    }
    pluginAllocations = pluginLocks = otherAllocations = otherLocks = 0;
    seenCount = 0;
    void* warm[4];
    backtrace (warm, 4);   // loads the unwinder now, not while counting
    watching = true;
}

void end() { watching = false; }

std::vector<Stack> pluginStacks()
{
    std::vector<Stack> stacks;
    for (int i = 0; i < seenCount; ++i)
    {
        Stack stack;
        stack.allocations = seen[i].allocations;
        stack.locks = seen[i].locks;
        for (int f = 0; f < seen[i].depth; ++f)
            if (fromPlugin (seen[i].frames[f]))
                stack.offsets.push_back ((unsigned long) ((char*) seen[i].frames[f] - (char*) pluginBase));
        stacks.push_back (stack);
    }
    return stacks;
}

Counts counts()
{
    return { pluginAllocations.load(), pluginLocks.load(), otherAllocations.load(), otherLocks.load() };
}

} // namespace check::watch

using check::watch::allocate;
using check::watch::allocateAligned;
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
    check::watch::note (CALLER, check::watch::pluginLocks, check::watch::otherLocks);
    static auto fn = check::watch::real<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    return fn (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    check::watch::note (CALLER, check::watch::pluginLocks, check::watch::otherLocks);
    static auto fn = check::watch::real<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    return fn (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    check::watch::note (CALLER, check::watch::pluginLocks, check::watch::otherLocks);
    static auto fn = check::watch::real<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    return fn (l);
}

int sem_wait (sem_t* s)
{
    check::watch::note (CALLER, check::watch::pluginLocks, check::watch::otherLocks);
    static auto fn = check::watch::real<int (*) (sem_t*)> ("sem_wait");
    return fn (s);
}
}
