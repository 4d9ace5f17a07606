/*
 * Starts the web view helper as a child process and exchanges framed messages with it over a Unix
 * socket pair. start() makes the pair, forks and launches the two threads. Outgoing frames pass
 * through enqueue() into a queue guarded by queueLock, which writeLoop() drains. Incoming bytes
 * are cut into frames by readLoop(), which replies to resource requests itself and posts window,
 * event and end reports to the message thread. Shutdown depends on order: clear alive, queue the
 * quit frame, refuse further frames, wait for the process, then join the threads and close the
 * socket.
 */
#include "HelperProcess.h"
#include "Frames.h"

#include <engine/StrictUtf8.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::webview
{

namespace
{

constexpr const char* helperName = "orvel-webview-helper";
constexpr std::size_t maxQueuedScriptBytes = 8u << 20;   // beyond this a stalled page loses events
constexpr int quitGraceMs = 600;

// The plug-in's shared object, or the program this code is linked into. For the program, dladdr gives only
// argv[0], which may be a bare name found on PATH or a symbolic link in another folder (an installed
// bin/ entry), so the kernel's own record of the executable is used.
juce::File loadedFrom()
{
    Dl_info info {};
    const bool inSharedObject = ::dladdr (reinterpret_cast<void*> (&loadedFrom), &info) != 0
                                && info.dli_fname != nullptr
                                && std::strcmp (info.dli_fname, program_invocation_name) != 0
                                && juce::File::isAbsolutePath (info.dli_fname);
    return inSharedObject ? juce::File (info.dli_fname)
                          : juce::File::getSpecialLocation (juce::File::hostApplicationPath);
}

// Repeats until the whole frame is out, since a stream socket may accept part of it: of 100 bytes,
// a first send taking 60 leaves 40 from offset 60. MSG_NOSIGNAL turns a closed peer into an error
// return, where SIGPIPE could end the host.
bool sendAll (int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t (n);
    }
    return true;
}

// The helper's text, when it is well-formed UTF-8 (see isStrictUtf8).
std::optional<juce::String> utf8Text (const char* data, std::size_t size)
{
    // The size is checked against int before the cast below, which could otherwise go negative.
    if (size > (std::size_t) std::numeric_limits<int>::max() || ! isStrictUtf8 (data, size))
        return std::nullopt;
    return juce::String::fromUTF8 (data, (int) size);
}

// Provider path from a full address: everything after the host, "/" when nothing follows it.
juce::String pathOf (const juce::String& uri)
{
    const auto afterScheme = uri.fromFirstOccurrenceOf ("://", false, false);
    const auto slash = afterScheme.indexOfChar ('/');
    return slash < 0 ? juce::String ("/") : afterScheme.substring (slash);
}

std::string answerFrame (std::uint32_t id, const std::optional<WebBrowserComponent::Resource>& resource)
{
    const std::string mime = resource ? resource->mimeType.toStdString() : std::string ("text/plain");
    std::string payload;
    // The layout must match the helper's takeAnswer(): id at offset 0, status at 4, MIME length at
    // 6, then the MIME text from 8 and the body to the end.
    putValue (payload, id);
    putValue (payload, static_cast<std::uint16_t> (resource ? 200 : 404));
    putValue (payload, static_cast<std::uint16_t> (mime.size()));
    payload += mime;
    if (resource)
        putBytes (payload, resource->data.data(), resource->data.size());
    return makeFrame (Frame::answer, payload);
}

void reap (int pid)
{
    // Polls up to 120 times, 5 ms apart. waitpid gives 0 while the child runs; its pid or an error
    // both end the wait. After that the child is killed and collected, so no zombie remains.
    for (int waited = 0; waited < quitGraceMs; waited += 5)
    {
        if (::waitpid (pid, nullptr, WNOHANG) != 0)
            return;
        juce::Thread::sleep (5);
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

} // namespace

HelperProcess::HelperProcess (WebBrowserComponent::ResourceProvider p, HelperCallbacks c)
    : provider (std::move (p)), callbacks (std::move (c))
{
}

HelperProcess::~HelperProcess()
{
    stop();
}

juce::File HelperProcess::findExecutable()
{
    // An empty variable counts as unset.
    if (const auto* forced = std::getenv ("ORVEL_WEBVIEW_HELPER"); forced != nullptr && *forced != 0)
        return juce::File (forced);

    return loadedFrom().getSiblingFile (helperName);
}

bool HelperProcess::start (const juce::File& executable, const juce::StringArray& arguments)
{
    if (! executable.existsAsFile())
        return false;

    // Built before the fork, because allocating in the child of a threaded process can deadlock.
    // The strings must all be in place before argv takes their addresses, as growing args could
    // move them.
    std::vector<std::string> args { executable.getFullPathName().toStdString() };
    for (const auto& a : arguments)
        args.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int sv[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;

    const auto parent = ::getpid();
    const auto child = ::fork();
    if (child < 0)
    {
        ::close (sv[0]);
        ::close (sv[1]);
        return false;
    }

    if (child == 0)
    {
        // Only async-signal-safe calls until execv.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come, so the changed
        // parent pid is checked.
        if (::getppid() != parent)
            ::_exit (0);
        // The signal mask survives execv; one inherited from the host thread could keep SIGTERM
        // blocked in the helper.
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        // dup2 onto the same number does nothing and would leave close-on-exec set, so that case
        // clears the flag instead. A real dup2 copy starts without it.
        if (sv[1] == channelFd)
            ::fcntl (channelFd, F_SETFD, 0);
        else if (::dup2 (sv[1], channelFd) < 0)
            ::_exit (127);
        ::close_range (channelFd + 1, ~0u, 0);   // the host's audio, X and other descriptors stay behind
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    ::close (sv[1]);
    // Both threads use fd, so it is set before they start. A failed execv still returns true here;
    // the reader then sees the socket close and reports ended.
    fd = sv[0];
    pid = child;
    reader = std::thread ([this] { readLoop(); });
    writer = std::thread ([this] { writeLoop(); });
    return true;
}

void HelperProcess::load (const juce::String& url)
{
    enqueue (makeFrame (Frame::load, url.toStdString()), false);
}

void HelperProcess::runScript (const juce::String& script, bool latest)
{
    enqueue (makeFrame (latest ? Frame::latestScript : Frame::script, script.toStdString()), true);
}

void HelperProcess::focusControl (bool last)
{
    enqueue (makeFrame (Frame::focus, last ? "last" : "first"), false);
}

void HelperProcess::enqueue (std::string frame, bool droppable)
{
    if (fd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock (queueLock);
        // The limit is tested before the new frame is added, so one script may carry the queue
        // past 8 MiB. Loads, focus changes, answers and quit are exempt.
        if (stopping || (droppable && queuedBytes > maxQueuedScriptBytes))
            return;
        queuedBytes += frame.size();
        queue.push_back (std::move (frame));
    }
    queueReady.notify_one();
}

void HelperProcess::post (std::function<void()> call)
{
    // The lambda shares ownership of the flag, so it can still be read after this object is
    // destroyed.
    juce::MessageManager::callAsync ([flag = alive, call = std::move (call)]
    {
        if (*flag)
            call();
    });
}

void HelperProcess::readLoop()
{
    // Keeps an incomplete frame between reads until the rest arrives.
    std::string input;
    char chunk[65536];
    bool broken = false;

    while (! broken)
    {
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        input.append (chunk, std::size_t (n));

        Frame type;
        std::string payload;
        while (takeFrame (input, type, payload, broken))
        {
            if (type == Frame::request)
                answer (payload);
            else if (type == Frame::window && payload.size() >= sizeof (std::uint64_t))
                post ([f = callbacks.windowReady, id = getValue<std::uint64_t> (payload.data())] { f ((unsigned long) id); });
            else if (type == Frame::event)
            {
                if (const auto json = utf8Text (payload.data(), payload.size()))
                    post ([f = callbacks.pageEvent, json = *json] { f (json); });
            }
        }
    }
    post (callbacks.ended);
}

void HelperProcess::answer (const std::string& request)
{
    // Without a full id there is nothing to reply to. With one, a missing provider or malformed
    // address still gets a 404, so the helper's pending request is finished.
    if (request.size() < sizeof (std::uint32_t))
        return;
    const auto id = getValue<std::uint32_t> (request.data());
    const auto uri = utf8Text (request.data() + 4, request.size() - 4);
    enqueue (answerFrame (id, provider && uri ? provider (pathOf (*uri)) : std::nullopt), false);
}

void HelperProcess::writeLoop()
{
    for (;;)
    {
        std::string frame;
        {
            std::unique_lock<std::mutex> lock (queueLock);
            queueReady.wait (lock, [this] { return stopping || ! queue.empty(); });
            // Reached with an empty queue only when stopping, so frames already queued, quit
            // included, are sent first.
            if (queue.empty())
                return;
            frame = std::move (queue.front());
            queue.pop_front();
            queuedBytes -= frame.size();
        }
        // Sent with the lock released, so a slow socket does not hold up callers of enqueue().
        if (! sendAll (fd, frame))
            return;
    }
}

void HelperProcess::stop()
{
    *alive = false;
    if (pid < 0)
        return;

    // Must precede setting stopping, after which enqueue() discards every frame.
    enqueue (makeFrame (Frame::quit, {}), false);
    {
        std::lock_guard<std::mutex> lock (queueLock);
        stopping = true;
    }
    queueReady.notify_one();

    reap (pid);   // once the helper is gone, both threads see the socket close
    ::shutdown (fd, SHUT_RDWR);
    // Both joins come before the close, so neither thread can use a descriptor number that has
    // been reused elsewhere.
    writer.join();
    reader.join();
    ::close (fd);
    fd = -1;
    pid = -1;
}

} // namespace orvel::webview
