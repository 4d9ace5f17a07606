// Records the deeds of watched threads, each with its call stack, without allocating or locking: a fixed table
// of distinct stacks that any watched thread may add to.
#include "ThreadWatch.h"
#include "Recording.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <execinfo.h>

namespace orvel::watch
{

namespace
{

constexpr int maxStacks = 256, maxFrames = 32;

struct Record
{
    std::atomic<bool> ready { false };
    int depth = 0;
    void* frames[maxFrames];
    std::atomic<int> counts[deedKinds] {};
};

Record records[maxStacks];
std::atomic<int> recordsClaimed { 0 };
std::atomic<int> totals[deedKinds] {};

thread_local bool watching = false;
thread_local bool inside = false;   // in a seen call: what it calls is part of it

void keep (Deed deed, const void* caller)
{
    void* frames[maxFrames + 8];
    int depth = backtrace (frames, maxFrames + 8);
    // The stack kept starts at the watched call's caller; without it (a sanitizer's allocator hook) it starts here.
    const auto* from = std::find (frames, frames + depth, caller);
    const int skip = from == frames + depth ? 0 : (int) (from - frames);
    depth = std::min (depth - skip, maxFrames);
    void* const* stack = frames + skip;

    const int claimed = std::min (recordsClaimed.load(), maxStacks);
    for (int i = 0; i < claimed; ++i)
    {
        auto& r = records[i];
        if (r.ready.load (std::memory_order_acquire) && r.depth == depth
            && std::memcmp (r.frames, stack, sizeof (void*) * (size_t) depth) == 0)
        {
            r.counts[(int) deed].fetch_add (1);
            return;
        }
    }
    if (const int slot = recordsClaimed.fetch_add (1); slot < maxStacks)
    {
        auto& r = records[slot];
        r.depth = depth;
        std::memcpy (r.frames, stack, sizeof (void*) * (size_t) depth);
        r.counts[(int) deed].store (1);
        r.ready.store (true, std::memory_order_release);
    }
}

} // namespace

SeenCall::SeenCall (Deed deed, const void* caller) noexcept
    : outermost (! inside)
{
    if (! outermost)
        return;
    inside = true;
    if (watching)
    {
        totals[(int) deed].fetch_add (1);
        keep (deed, caller);
    }
}

SeenCall::~SeenCall()
{
    if (outermost)
        inside = false;
}

bool isWatching() noexcept { return watching && ! inside; }

void note (Deed deed, const void* caller) noexcept { const SeenCall call (deed, caller); }

void watchThisThread (bool on) noexcept
{
    if (on)
    {
        void* warm[4];
        backtrace (warm, 4);   // loads the unwinder now, not while watching
        installAllocatorHooks();
    }
    watching = on;
}

const char* nameOf (Deed deed)
{
    static const char* const names[] = { "allocation", "wait", "sleep", "output" };
    return names[(int) deed];
}

int Seen::all() const
{
    int sum = 0;
    for (const int n : totals)
        sum += n;
    return sum;
}

Seen seen()
{
    Seen s;
    for (int k = 0; k < deedKinds; ++k)
        s.totals[(size_t) k] = totals[k].load();
    const int claimed = std::min (recordsClaimed.load(), maxStacks);
    for (int i = 0; i < claimed; ++i)
    {
        const auto& r = records[i];
        if (! r.ready.load())
            continue;
        Stack stack;
        stack.frames.assign (r.frames, r.frames + r.depth);
        for (int k = 0; k < deedKinds; ++k)
            stack.counts[(size_t) k] = r.counts[k].load();
        s.stacks.push_back (std::move (stack));
    }
    return s;
}

void reset() noexcept
{
    for (auto& r : records)
    {
        r.ready = false;
        for (auto& c : r.counts)
            c = 0;
    }
    recordsClaimed = 0;
    for (auto& t : totals)
        t = 0;
}

} // namespace orvel::watch
