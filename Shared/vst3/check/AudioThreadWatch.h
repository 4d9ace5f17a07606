#pragma once

#include <string>
#include <vector>

/** Counts what a watched thread does that real-time code must not, as the thread watch sees it: heap
    allocations and blocking waits (pthread mutex, rwlock and semaphore waits). Each one is attributed to the module of its caller, so the plug-in's own calls can be told
    from the hosting framework's. Spin-lock waits inside a plug-in's private code are invisible from here. */
namespace check::watch
{

/** Starts counting on this thread, for calls made from code inside modulePath (a shared object). */
void begin (const std::string& modulePath);
void end();

struct Counts
{
    int pluginAllocations = 0, pluginLocks = 0;   // made inside the plug-in's shared object
    int otherAllocations = 0, otherLocks = 0;     // made by the host side (this program, its framework)
};

Counts counts();

/** One distinct call stack that allocated or waited inside the plug-in: its frames as offsets into the
    plug-in's shared object (innermost first; frames outside it are left out). */
struct Stack
{
    std::vector<unsigned long> offsets;
    int allocations = 0, locks = 0;
};

std::vector<Stack> pluginStacks();

} // namespace check::watch
