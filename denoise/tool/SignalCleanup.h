#pragma once

#include <csignal>

namespace denoise
{

/** Makes SIGINT, SIGTERM and SIGHUP remove the temporary files being written (if any) and end the program
    with 128 + the signal's number, as a shell reports a program ended by it. SIGPIPE and SIGXFSZ are
    ignored, so a closed pipe and a file size limit show as failed writes. Called once by the program. */
void removeTemporaryFileOnSignals();

/** Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a temporary file is made or renamed
    and its name noted or forgotten as one step; a handler that runs meanwhile on another thread waits for
    the step to end. */
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;

private:
    sigset_t saved;   // the thread's mask before
};

/** Up to this many temporary files are noted at once (one per file being written). */
inline constexpr int MOST_TEMPORARY_FILES = 256;

/** A temporary file a signal removes (a copy of the path is kept); call with the signals held. Returns
    the note's number for forgetTemporaryFile, or -1 when the path is too long or every note is taken. */
int noteTemporaryFile (const char* path);
/** That temporary file is no longer to be removed; call with the signals held. */
void forgetTemporaryFile (int note);

} // namespace denoise
