#pragma once

#include <array>
#include <string>
#include <vector>

/** Sees what a watched thread does that real-time code must not, with the call stack of each deed. Linking the
    library brings all of it in: it replaces the heap functions (or, under a sanitizer that owns them, hooks the
    sanitizer's allocator) and interposes the blocking, sleeping and writing calls of the C library, so it goes
    only into programs that watch a thread (the real-time tests and plugin-check).

    Seen: the heap (malloc, calloc, realloc, free, posix_memalign, aligned_alloc, memalign, valloc, operator new
    and delete), waits (pthread mutex, read-write lock, condition variable, semaphore and join, and
    juce::SpinLock::enter where the program's own JUCE calls it), sleeps (nanosleep, clock_nanosleep, usleep,
    sleep) and output to files or the console (write, writev, pwrite and stdio's writes and prints). Try-locks do
    not wait and are not seen; neither is a call made inside a shared object to its own private code (a
    plug-in's internal spin lock). A call made while another seen call runs (printf's buffer, say) is part of it. */
namespace orvel::watch
{

enum class Deed
{
    allocation,   // the heap, freeing included
    wait,
    sleep,
    output
};

constexpr int deedKinds = 4;
const char* nameOf (Deed);

/** Starts or stops watching the calling thread. What all watched threads do is gathered together. */
void watchThisThread (bool on) noexcept;

/** Watches the calling thread while it lives. */
struct WatchedScope
{
    WatchedScope() noexcept { watchThisThread (true); }
    ~WatchedScope() { watchThisThread (false); }
    WatchedScope (const WatchedScope&) = delete;
    WatchedScope& operator= (const WatchedScope&) = delete;
};

using Counts = std::array<int, deedKinds>;

/** One distinct call stack that did deeds: return addresses, the watched call's caller first. */
struct Stack
{
    std::vector<const void*> frames;
    Counts counts {};
};

struct Seen
{
    Counts totals {};
    std::vector<Stack> stacks;   // as many as were kept; deeds beyond them count in totals only

    int total (Deed deed) const { return totals[(size_t) deed]; }
    int all() const;
};

/** What was seen since the last reset. Read and reset while no watched thread runs. */
Seen seen();
void reset() noexcept;

/** Records a deed of the calling thread, for interposers elsewhere (a linker wrap, say); `caller` is the
    interposer's return address, where the stack kept begins. */
void note (Deed, const void* caller) noexcept;

//==============================================================================
/** Who a deed belongs to, judged from the first frame of its stack inside one module (a plug-in's shared
    object, or a test program with the code under test linked in): no frame there is the host's; from that
    frame outwards, the first frame of the module's own code (any function outside the framework and the
    standard library) makes it ours, and an entry of the framework's plug-in wrapper reached first makes it
    the wrapper's. */
enum class Party
{
    ownCode,
    wrapper,
    host
};

constexpr int parties = 3;

struct Blame
{
    std::array<Counts, parties> counts {};
    std::array<std::vector<std::string>, parties> functions;   // the deciding frame of each stack, by name

    int of (Party party, Deed deed) const { return counts[(size_t) party][(size_t) deed]; }
    int allOf (Party party) const;
    /** "2 allocations (f, g), 1 wait (h)" or "none". */
    std::string describe (Party party) const;
};

/** Names the frames (with the binutils symboliser) and blames every deed seen. Deeds beyond the stacks kept
    are counted as the module's own code. */
Blame blame (const Seen&, const void* anyAddressInModule);

} // namespace orvel::watch
