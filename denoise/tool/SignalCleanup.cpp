#include "SignalCleanup.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace denoise
{

namespace
{
// Read by the handler: a complete path or an empty one, written only while the signals are held.
char temporaryPath[PATH_MAX + 1];

constexpr int cleanedUpOn[] { SIGINT, SIGTERM, SIGHUP };

extern "C" void removeAndExit (int signal)
{
    if (temporaryPath[0] != '\0')
        unlink (temporaryPath);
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
}

SignalsHeld::~SignalsHeld()
{
    pthread_sigmask (SIG_SETMASK, &saved, nullptr);
}

void noteTemporaryFile (const char* path)
{
    const auto length = std::strlen (path);
    if (length > PATH_MAX)
        return;
    std::memcpy (temporaryPath, path, length + 1);
}

void forgetTemporaryFile()
{
    temporaryPath[0] = '\0';
}

} // namespace denoise
