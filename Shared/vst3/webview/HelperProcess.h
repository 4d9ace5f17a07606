#pragma once

#include "WebBrowserComponent.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace orvel::webview
{

/** What the helper reports, delivered on the message thread (never after the HelperProcess is gone).
    Each delivery calls its own copy of the callback, so a callback may destroy the HelperProcess. */
struct HelperCallbacks
{
    std::function<void (unsigned long windowId)> windowReady;
    std::function<void (const juce::String& json)> pageEvent;
    std::function<void()> ended;   // could not start, or quit, crashed or closed the channel
};

/** The helper executable in its own process, and the socket to it. A reader thread answers resource
    requests through the provider and hands everything else to the message thread; a writer thread sends,
    so neither side can block the other. */
class HelperProcess
{
public:
    HelperProcess (WebBrowserComponent::ResourceProvider provider, HelperCallbacks callbacks);
    ~HelperProcess();

    /** Forks and runs the helper; call on the message thread (the helper's death signal follows the
        forking thread). False when it could not be started. */
    bool start (const juce::File& executable, const juce::StringArray& arguments);

    void load (const juce::String& url);
    /** latest: the script is one of a stream of states; the helper lets one still waiting for the page
        be replaced by a newer one. */
    void runScript (const juce::String& script, bool latest = false);
    /** Gives the page the keyboard focus on its first control, or on its last. */
    void focusControl (bool last);

    int getPid() const { return pid; }

    /** The helper next to the module holding this code (the app, or the plug-in's .so in its bundle). */
    static juce::File findExecutable();

private:
    void readLoop();
    void writeLoop();
    void answer (const std::string& request);
    void post (std::function<void()> call);
    void enqueue (std::string frame, bool droppable);
    void stop();

    WebBrowserComponent::ResourceProvider provider;
    HelperCallbacks callbacks;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);   // read and cleared on the message thread

    int fd = -1;
    int pid = -1;
    std::thread reader, writer;

    std::mutex queueLock;
    std::condition_variable queueReady;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    bool stopping = false;
};

} // namespace orvel::webview
