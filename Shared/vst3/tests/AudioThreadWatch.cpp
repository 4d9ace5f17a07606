// Counts what a watched thread does, over the thread watch; adds JUCE's blocking spin-lock entry, which the
// watch cannot see because it never reaches a pthread call.
#include "AudioThreadWatch.h"

#include "ThreadWatch.h"

#include <atomic>

namespace
{

std::atomic<int> allocations { 0 }, blockingLocks { 0 };

void count (orvel::watch::Deed deed, void*) noexcept
{
    (deed == orvel::watch::Deed::allocation ? allocations : blockingLocks).fetch_add (1);
}

} // namespace

extern "C"
{
// juce::SpinLock::enter() const spins until the lock is free: a wait, unlike tryEnter. Linked with
// --wrap, so every call from outside JUCE's own source lands here.
void __real__ZNK4juce8SpinLock5enterEv (const void* lock);
void __wrap__ZNK4juce8SpinLock5enterEv (const void* lock)
{
    orvel::watch::noteBlockingWait (__builtin_return_address (0));
    __real__ZNK4juce8SpinLock5enterEv (lock);
}
}

namespace orvel::test
{

void watchThisThread (bool on) noexcept
{
    watch::setObserver (count);
    watch::watchThisThread (on);
}

AudioThreadCounts audioThreadCounts() noexcept { return { allocations.load(), blockingLocks.load() }; }

void resetAudioThreadCounts() noexcept
{
    allocations = 0;
    blockingLocks = 0;
}

} // namespace orvel::test
