#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvel::test
{

inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Delivers messages on the calling thread until done() or the timeout; false on the timeout. */
template <typename Condition>
bool runUntil (Condition done, double timeoutMs)
{
    const auto end = nowMs() + timeoutMs;
    while (! done())
    {
        if (nowMs() > end)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (1);
    }
    return true;
}

inline void runFor (double ms)
{
    runUntil ([] { return false; }, ms);
}

/** The application of runOnDisplay. */
struct DisplayApp : juce::JUCEApplicationBase
{
    static inline std::function<int (const juce::String&)> body;

    const juce::String getApplicationName() override { return "orvel_display_test"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception* e, const juce::String&, int) override
    {
        std::cerr << "failed: " << (e != nullptr ? e->what() : "unknown exception") << "\n";
        setApplicationReturnValue (1);
        quit();
    }
    void shutdown() override {}
    void initialise (const juce::String& arguments) override
    {
        juce::MessageManager::callAsync ([this, arguments]
        {
            setApplicationReturnValue (body (arguments));
            quit();
        });
    }
};

/** Runs body on the message thread of an application (the X window system sets itself up fully only for
    one) and returns its result as the exit code. */
inline int runOnDisplay (int argc, char** argv, std::function<int (const juce::String& arguments)> body)
{
    DisplayApp::body = std::move (body);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new DisplayApp(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}

} // namespace orvel::test
