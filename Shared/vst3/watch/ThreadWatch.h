#pragma once

/** Sees what a watched thread does that real-time code must not: heap allocations (this library replaces the
    global allocation functions) and blocking waits (pthread mutex, read-write lock and semaphore waits are
    interposed; try-locks do not wait and are not seen). Linking the library into a program brings all of it in;
    what counts as a finding is the observer's business. */
namespace orvel::watch
{

enum class Deed
{
    allocation,
    blockingWait
};

/** Called on a watched thread for each deed, with the address the call came from. What the observer does
    itself (it may allocate or lock) is not reported again. */
using Observer = void (*) (Deed, void* caller) noexcept;

void setObserver (Observer) noexcept;

/** Starts or stops watching the calling thread. */
void watchThisThread (bool on) noexcept;

/** For interposers elsewhere, such as a linker wrap of a framework's own spin lock. */
void noteBlockingWait (void* caller) noexcept;

} // namespace orvel::watch
