#include "SignalCleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace denoise
{

namespace
{
// Read by the handler, which may run on any thread: a path is written only while its note is not in use,
// and the note is marked in use after it is complete. Taken and given back with the signals held.
struct TemporaryNote
{
    std::atomic<bool> inUse { false };
    char path[PATH_MAX + 1];
};
TemporaryNote notes[MOST_TEMPORARY_FILES];
static_assert (std::atomic<bool>::is_always_lock_free);

constexpr int cleanedUpOn[] { SIGINT, SIGTERM, SIGHUP };

// A thread making, renaming or removing a temporary file and noting it counts itself here while it does, so a
// handler running on another thread waits for that step before it removes what is noted; once the handler
// has begun, no thread starts such a step.
std::atomic<int> stepsUnderway { 0 };
std::atomic<bool> exiting { false };
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void removeAndExit (int signal)
{
    exiting.store (true);
    while (stepsUnderway.load() > 0)
        ;
    for (auto& note : notes)
        if (note.inUse.load())
            unlink (note.path);
    _exit (128 + signal);
}

sigset_t cleanupSignals()
{
    sigset_t set;
    sigemptyset (&set);
    for (int s : cleanedUpOn)
        sigaddset (&set, s);
    return set;
}
} // namespace

void removeTemporaryFileOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeAndExit;
    action.sa_mask = cleanupSignals();
    for (int s : cleanedUpOn)
        sigaction (s, &action, nullptr);
    std::signal (SIGPIPE, SIG_IGN);
    std::signal (SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld()
{
    const auto set = cleanupSignals();
    pthread_sigmask (SIG_BLOCK, &set, &saved);
    stepsUnderway.fetch_add (1);
    if (exiting.load())
    {
        // A handler on another thread is ending the program; this step must not leave a file behind it.
        stepsUnderway.fetch_sub (1);
        for (;;)
            pause();
    }
}

SignalsHeld::~SignalsHeld()
{
    stepsUnderway.fetch_sub (1);
    pthread_sigmask (SIG_SETMASK, &saved, nullptr);
}

int noteTemporaryFile (const char* path)
{
    static std::atomic<bool> taking { false };   // writers on several threads take notes one at a time
    const auto length = std::strlen (path);
    if (length > PATH_MAX)
        return -1;
    while (taking.exchange (true, std::memory_order_acquire))
        ;
    int found = -1;
    for (int i = 0; i < MOST_TEMPORARY_FILES && found < 0; ++i)
        if (! notes[i].inUse.load())
        {
            std::memcpy (notes[i].path, path, length + 1);
            notes[i].inUse.store (true);
            found = i;
        }
    taking.store (false, std::memory_order_release);
    return found;
}

void forgetTemporaryFile (int note)
{
    if (note >= 0 && note < MOST_TEMPORARY_FILES)
        notes[note].inUse.store (false);
}

} // namespace denoise
