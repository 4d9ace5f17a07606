/*
 * Turns a short parameter block into the full engine's longer one and passes calls on to that
 * engine. Links are added to the recipe before the constructor takes it and sizes both stored
 * blocks from its base; calls that carry settings expand them before forwarding.
 */
#include "Lite.h"

#include <algorithm>

namespace orvel
{

void Lite::link (int source, std::function<void (float, float*)> apply)
{
    links.push_back ({ source, std::move (apply) });
}

void Lite::link (int source, int target)
{
    // The lambda outlives this call, so target is captured by value; neither index is
    // range-checked.
    link (source, [target] (float value, float* block) { block[target] = value; });
}

void Lite::expand (const float* v, float* out) const
{
    // Base goes first so links can overwrite it; if two write the same position, the later one
    // wins.
    std::copy (base.begin(), base.end(), out);
    for (const auto& l : links)
        l.apply (v[l.source], out);
}

// Block sizes read the member lite, declared earlier and so already filled, not the moved-from
// recipe.
LiteEngine::LiteEngine (Lite recipe, std::unique_ptr<Engine> fullEngine)
    : lite (std::move (recipe)), full (std::move (fullEngine)),
      audioBlock (lite.base.size(), 0.0f), idleBlock (lite.base.size(), 0.0f)
{
}

void LiteEngine::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    full->prepare (sampleRate, maxBlockSize, numChannels);
}

void LiteEngine::process (juce::AudioBuffer<float>& io, const float* params, const HostInfo& host)
{
    lite.expand (params, audioBlock.data());
    full->process (io, audioBlock.data(), host);
}

double LiteEngine::tailSeconds (const float* params) const
{
    // A local block leaves audioBlock alone, since this may run during process.
    std::vector<float> block (lite.base.size());
    lite.expand (params, block.data());
    return full->tailSeconds (block.data());
}

int LiteEngine::latencySamples() const
{
    return full->latencySamples();
}

int LiteEngine::latencyHint (const float* params)
{
    std::vector<float> block (lite.base.size());
    lite.expand (params, block.data());
    return full->latencyHint (block.data());
}

void LiteEngine::idle (const float* params)
{
    lite.expand (params, idleBlock.data());
    full->idle (idleBlock.data());
}

void LiteEngine::report (juce::DynamicObject& data)
{
    full->report (data);
}

void LiteEngine::setSidechain (const float* left, const float* right)
{
    full->setSidechain (left, right);
}

void LiteEngine::message (const juce::var& msg)
{
    full->message (msg);
}

juce::String LiteEngine::saveState()
{
    return full->saveState();
}

void LiteEngine::restoreState (const juce::String& text)
{
    full->restoreState (text);
}

} // namespace orvel
