#pragma once

#include <csignal>

namespace denoise
{

/** Makes SIGINT, SIGTERM and SIGHUP remove the temporary file being written (if any) and end the program
    with 128 + the signal's number, as a shell reports a program ended by it. SIGPIPE and SIGXFSZ are
    ignored, so a closed pipe and a file size limit show as failed writes. Called once by the program. */
void removeTemporaryFileOnSignals();

/** Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a temporary file is made or renamed
    and its name noted or forgotten as one step. */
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

/** The temporary file a signal removes (a copy of the path is kept); call with the signals held. */
void noteTemporaryFile (const char* path);
/** No temporary file to remove any more; call with the signals held. */
void forgetTemporaryFile();

} // namespace denoise
