// Attributes what the thread watch sees to the plug-in's shared object or to the host side.
#include "AudioThreadWatch.h"

#include "ThreadWatch.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

namespace check::watch
{
namespace
{

std::atomic<int> pluginAllocations { 0 }, pluginLocks { 0 }, otherAllocations { 0 }, otherLocks { 0 };
void* pluginBase = nullptr;         // the watched shared object, as dladdr names it

// Only load bases are compared, so an address that dladdr can place in no object counts as the
// host's, and so does everything while pluginBase is null.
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

// Keeps one entry for each distinct stack. Once 32 are held, a new stack is left out while the
// known ones still count up, so the sums over the stacks can be lower than the totals in the
// atomic counters.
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

void note (orvel::watch::Deed deed, void* caller) noexcept
{
    const bool allocation = deed == orvel::watch::Deed::allocation;
    const bool mine = fromPlugin (caller);
    auto& counter = allocation ? (mine ? pluginAllocations : otherAllocations) : (mine ? pluginLocks : otherLocks);
    counter.fetch_add (1);
    if (mine)
        remember (allocation);
}

} // namespace

void begin (const std::string& modulePath)
{
    pluginBase = nullptr;
    // RTLD_NOLOAD finds the module only if it is loaded already, so the plug-in has to be loaded
    // before begin; otherwise the base stays null and each deed goes to the host side.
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
    // Watching starts last, so that neither the clearing nor the unwinder's first run is counted.
    orvel::watch::setObserver (note);
    orvel::watch::watchThisThread (true);
}

void end() { orvel::watch::watchThisThread (false); }

// To be called once the watched thread has finished, since the table is read without a lock. A
// frame at pluginBase + 0x1234 comes out as 0x1234, wherever the module was loaded.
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
