/*
 * Gathers the processor's current values into one object for the page. buildState() fills a
 * parameter object and an engine report, then adds meters and transport, and the slower-changing
 * fields on request. Values are read one after another, not as a single consistent snapshot.
 */
#include "StateStream.h"
#include "../shell/ShellProcessor.h"

#include <cmath>

namespace orvel
{

namespace
{

juce::var paramValue (int kind, float value)
{
    if (kind == ParamSpec::choice)
        return static_cast<int> (std::nearbyint (value));   // halves go to the even neighbour
    if (kind == ParamSpec::toggle)
        return value > 0.5f;
    return static_cast<double> (value);
}

} // namespace

juce::var buildState (ShellProcessor& proc, bool withUi)
{
    // Each new object goes straight into a var, which owns it by reference count; the raw pointers
    // are only for filling.
    auto* payload = new juce::DynamicObject();
    juce::var result (payload);
    auto* p = new juce::DynamicObject();
    juce::var params (p);
    auto* x = new juce::DynamicObject();
    juce::var report (x);

    const auto values = proc.readParams();
    // Values pair with parameters by position, and the shorter list ends the loop.
    for (std::size_t i = 0; i < proc.config.params.size() && i < values.size(); ++i)
        p->setProperty (proc.config.params[i].id, paramValue (proc.config.params[i].kind, values[i]));

    proc.engine->report (*x);

    payload->setProperty ("p", params);
    payload->setProperty ("x", report);
    // Taking the peak restarts it at 0, so each state carries the highest since the one before.
    payload->setProperty ("peak", static_cast<double> (proc.peak.exchange (0.0f)));
    payload->setProperty ("rms", static_cast<double> (proc.rms.load()));
    payload->setProperty ("clip", 1.0);
    payload->setProperty ("bpm", static_cast<double> (proc.bpm.load()));
    payload->setProperty ("playing", proc.playing.load());
    payload->setProperty ("ppq", proc.ppq.load());
    payload->setProperty ("hasPos", proc.hasPos.load());

    if (withUi)
    {
        juce::String ui;
        {
            const juce::ScopedLock lock (proc.uiLock);
            ui = proc.ui;
        }
        payload->setProperty ("ui", ui);
        payload->setProperty ("sr", proc.getSampleRate());
        payload->setProperty ("standalone", proc.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    }
    return result;
}

} // namespace orvel
