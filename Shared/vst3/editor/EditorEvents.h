#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvel
{

class ShellProcessor;

/** The page's "orvel" events, applied to the processor. Owns the open parameter gestures. */
class EditorEvents
{
public:
    EditorEvents (ShellProcessor& processor, std::function<void()> onReady, std::function<void (double)> onZoom);

    void handle (const juce::var& payload);

    /** Ends every gesture the page began and did not end. */
    void endAllGestures();

    bool isReady() const { return ready; }
    const juce::StringArray& openGestures() const { return held; }

    static constexpr int maxIdLength = 64;       // characters

private:
    void setParameter (const juce::String& id, const juce::var& v);
    void grab (const juce::String& id, bool on);
    void zoom (double z);

    ShellProcessor& proc;
    std::function<void()> onReady;
    std::function<void (double)> onZoom;
    juce::StringArray held;
    bool ready = false;
};

} // namespace orvel
