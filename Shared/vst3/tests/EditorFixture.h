/*
 * Builds a processor around an engine that records what it is sent, for tests of the editor.
 * EditorTest makes a fresh shell per test from probeConfig, events put together with object go in,
 * and a test reads the result from the engine's messages or, through plain, from the parameters.
 */
#pragma once

#include "ShellFixture.h"

#include <editor/EditorEvents.h>
#include <editor/ResourceProvider.h>
#include <editor/StateStream.h>

namespace orvel::test
{

/** The recording engine, also keeping the page's engine messages and reporting two fields. */
class ProbeEngine : public RecordingEngine
{
public:
    std::vector<juce::var> messages;

    void message (const juce::var& v) override { messages.push_back (v); }
    void report (juce::DynamicObject& x) override
    {
        x.setProperty ("reduction", 6.5);
        x.setProperty ("bands", juce::Array<juce::var> { 1.0, 2.0 });
    }
};

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var takes over the object by reference count, so nothing deletes it by hand.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

/** A Lite-like processor over the probe engine. */
struct EditorTest : ::testing::Test
{
    static Config probeConfig()
    {
        auto config = recordingConfig();
        config.makeEngine = [] { return std::make_unique<ProbeEngine>(); };
        return config;
    }

    std::unique_ptr<ShellProcessor> shell = makeShell (probeConfig);

    ProbeEngine& engine() { return *dynamic_cast<ProbeEngine*> (shell->engine.get()); }

    float plain (const juce::String& id)
    {
        // The config's params and raw run in the same order, so one index serves both.
        for (size_t i = 0; i < shell->config.params.size(); ++i)
            if (shell->config.params[i].id == id)
                return shell->raw[i]->load();
        ADD_FAILURE() << "no parameter " << id;
        return 0.0f;
    }
};

} // namespace orvel::test
