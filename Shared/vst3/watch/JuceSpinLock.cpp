// juce::SpinLock::enter() const spins until the lock is free: a wait, unlike tryEnter, which never reaches a C
// library call. The program is linked with --wrap for it, so every call from outside JUCE's own source (the
// program's code, not a plug-in's private copy) lands here.
#include "ThreadWatch.h"

extern "C"
{
void __real__ZNK4juce8SpinLock5enterEv (const void* lock);
void __wrap__ZNK4juce8SpinLock5enterEv (const void* lock)
{
    orvel::watch::note (orvel::watch::Deed::wait, __builtin_return_address (0));
    __real__ZNK4juce8SpinLock5enterEv (lock);
}
}
