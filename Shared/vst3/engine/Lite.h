#pragma once

#include "OrvelEngine.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

/** How a Lite plug-in's short parameter block becomes the full engine's block: a copy of base, then
    each link in order writes one Lite value into it. */
struct Lite
{
    struct Link
    {
        int source = 0;                                  // position in the Lite block
        std::function<void (float, float*)> apply;       // (Lite value, full block being built)
    };

    std::vector<float> base;   // the full block with every value fixed; its length is the full length
    std::vector<Link> links;

    void link (int source, std::function<void (float, float*)> apply);
    /** full[target] = Lite value, unchanged. */
    void link (int source, int target);

    /** Writes base, then every link, into out (base.size() floats). Reads only the linked positions of v. */
    void expand (const float* v, float* out) const;
};

/** The Lite product's recipe, defined by the product next to describePlugin(). */
Lite describeLite();

/** An engine that shows a host the Lite block and runs a full engine with the expanded block.
    process and idle build their blocks into storage made at construction (no allocation on the
    audio thread); tailSeconds and latencyHint build a temporary one. Everything else forwards. */
class LiteEngine : public Engine
{
public:
    LiteEngine (Lite recipe, std::unique_ptr<Engine> fullEngine);

    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& io, const float* params, const HostInfo& host) override;
    double tailSeconds (const float* params) const override;
    int latencySamples() const override;
    int latencyHint (const float* params) override;
    void idle (const float* params) override;
    void report (juce::DynamicObject& data) override;
    void setSidechain (const float* left, const float* right) override;
    void message (const juce::var& msg) override;
    juce::String saveState() override;
    void restoreState (const juce::String& text) override;

    Engine& fullEngine() const noexcept { return *full; }
    const Lite& recipe() const noexcept { return lite; }

private:
    Lite lite;
    std::unique_ptr<Engine> full;
    std::vector<float> audioBlock;   // audio thread only
    std::vector<float> idleBlock;    // message thread only
};

} // namespace orvel
