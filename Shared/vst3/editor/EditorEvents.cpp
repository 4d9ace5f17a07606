/*
 * Applies the events sent by the page to the processor. handle() reads the type, value and id from
 * the payload and picks the action by type; values of an unsuitable type are dropped without a
 * reply. Parameter changes and drags go to the parameter objects, while "ready" and "zoom" go back
 * to the owner through the two callbacks. The list of held ids ties grab() to endAllGestures(), so
 * that each gesture begun is ended once.
 */
#include "EditorEvents.h"
#include "../engine/Surrogates.h"
#include "../shell/ShellProcessor.h"

#include <cfloat>
#include <cmath>

namespace orvel
{

EditorEvents::EditorEvents (ShellProcessor& p, std::function<void()> ready_, std::function<void (double)> zoom_)
    : proc (p), onReady (std::move (ready_)), onZoom (std::move (zoom_))
{
}

void EditorEvents::handle (const juce::var& payload)
{
    // juce::var counts an array as an object too, hence the second test.
    if (! payload.isObject() || payload.isArray())
        return;

    const auto t = payload.getProperty ("t", {}).toString();
    const auto v = payload.getProperty ("v", {});
    const auto id = payload.getProperty ("id", {}).toString().substring (0, maxIdLength);

    if (t == "ready")
    {
        // A page that says "ready" again was reloaded (after its web process ended, say): the drags it
        // had begun are gone with it.
        endAllGestures();
        // Set before the callback, because the editor's callback sends a state and that is dropped
        // while isReady() is false.
        ready = true;
        if (onReady)
            onReady();
    }
    else if (t == "set")
    {
        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            setParameter (id, v);
    }
    else if (t == "grab")
    {
        if (v.isBool())
            grab (id, static_cast<bool> (v));
    }
    else if (t == "ui")
    {
        if (v.isString())
        {
            const auto text = joinSurrogates (v.toString()).substring (0, ShellProcessor::maxUiLength);
            // The text is prepared before the lock is taken, so buildState(), which copies it
            // under the same lock, waits only for the assignment.
            const juce::ScopedLock lock (proc.uiLock);
            proc.ui = text;
        }
    }
    else if (t == "msg")
    {
        proc.engine->message (v);
    }
    else if (t == "zoom")
    {
        if (v.isInt() || v.isDouble())
            zoom (static_cast<double> (v));
    }
}

void EditorEvents::setParameter (const juce::String& id, const juce::var& v)
{
    const auto& specs = proc.config.params;
    const auto spec = std::find_if (specs.begin(), specs.end(), [&] (const ParamSpec& s) { return s.id == id; });
    if (spec == specs.end())
        return;

    const double value = v.isBool() ? (static_cast<bool> (v) ? 1.0 : 0.0) : static_cast<double> (v);
    // NaN would pass through the comparisons below, so it is stopped here along with the
    // infinities.
    if (! std::isfinite (value))
        return;

    auto* param = proc.apvts.getParameter (id);
    if (param == nullptr)
        return;

    // Narrowed through the float range first: a double beyond it has no float value.
    auto plain = static_cast<float> (juce::jlimit (-static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX), value));
    // For a range of -24 to 12, a value of 100 becomes 12.
    plain = plain < spec->min ? spec->min : std::min (plain, spec->max);

    const auto normalised = param->convertTo0to1 (plain);
    // setValue() alone notifies no listener; the next call is what lets the host hear of the
    // change.
    param->setValue (normalised);
    param->sendValueChangedMessageToListeners (normalised);
}

void EditorEvents::grab (const juce::String& id, bool on)
{
    auto* param = proc.apvts.getParameter (id);
    if (param == nullptr)
        return;

    // A repeated grab or a release without a grab changes nothing, which keeps begin and end calls
    // paired.
    if (held.contains (id))
    {
        if (! on)
        {
            held.removeString (id);
            param->endChangeGesture();
        }
    }
    else if (on)
    {
        held.add (id);
        param->beginChangeGesture();
    }
}

void EditorEvents::zoom (double z)
{
    // Infinities become 0.5 or 4, but NaN fails both comparisons and comes through, so the next
    // test drops it.
    z = z < 0.5 ? 0.5 : std::min (z, 4.0);
    if (std::isfinite (z) && onZoom)
        onZoom (z);
}

void EditorEvents::endAllGestures()
{
    // Clearing the list afterwards makes a second call harmless.
    for (const auto& id : held)
        if (auto* param = proc.apvts.getParameter (id))
            param->endChangeGesture();
    held.clear();
}

} // namespace orvel
