#pragma once

namespace orvel::test
{

/** What watched threads did: heap allocations and waits for a lock (a mutex, a read-write lock, a
    semaphore or juce::SpinLock::enter; try-locks do not wait and are not counted). */
struct AudioThreadCounts
{
    int allocations = 0;
    int blockingLocks = 0;
};

/** Starts or stops counting what the calling thread does. */
void watchThisThread (bool on) noexcept;

/** Counts since the last reset, over every watched thread. */
AudioThreadCounts audioThreadCounts() noexcept;
void resetAudioThreadCounts() noexcept;

/** Counts what the calling thread does while this object lives. */
struct WatchedScope
{
    WatchedScope() noexcept { watchThisThread (true); }
    ~WatchedScope() { watchThisThread (false); }
    WatchedScope (const WatchedScope&) = delete;
    WatchedScope& operator= (const WatchedScope&) = delete;
};

} // namespace orvel::test
