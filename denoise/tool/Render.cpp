#include "Render.h"
#include "ReductionTally.h"

#include "Engine.h"
#include "Product.h"
#include "Settings.h"

#include <engine/Lite.h>

#include <shell/DryLine.h>
#include <shell/ParamRange.h>

#include <ctime>

namespace denoise
{

namespace
{

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

/** The processor's sound path without a host or its GUI: the denoiser, built here, with its whole parameter
    block, then the dry line's crossfade and output protection, exactly as processBlock runs them. */
class SoundPath
{
public:
    /** shellBypass: the dry line's own bypass (the product's, for an engine that leaves bypass to the shell). */
    SoundPath (std::vector<float> fullBlock, double sampleRate, int block, int channels, bool shellBypass, bool dryAtStart)
        : engine (std::make_unique<Engine>()), params (std::move (fullBlock)), channelCount (channels)
    {
        engine->runWithoutFace();
        engine->prepare (sampleRate, block, channels);
        latency = juce::jmax (0, engine->latencyHint (params.data()));
        dryLine.prepare (sampleRate, block, engine->latencySamples(), dryAtStart);
        dryTarget = shellBypass ? 1.0f : 0.0f;
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::ScopedNoDenormals noDenormals;
        const int n = block.getNumSamples();
        dryLine.capture (block, channelCount, n);
        engine->setSidechain (nullptr, nullptr);
        engine->process (block, params.data(), {});
        dryLine.mix (block, channelCount, n, dryTarget);
    }

    Engine& denoiser() const { return *engine; }
    int latency = 0;

private:
    const std::unique_ptr<Engine> engine;
    const std::vector<float> params;   // the denoiser's whole block
    const int channelCount;
    orvel::DryLine dryLine;
    float dryTarget = 0.0f;
};

/** The Lite's sound path: the block the Lite recipe makes of the values a host would set (the Lite engine's
    whole work), and the product's bypass where the product leaves it to the shell. */
SoundPath litePath (const RenderSettings& settings, double sampleRate, int block, int channels)
{
    const auto config = describeProduct();
    std::vector<float> host;
    for (const auto& spec : config.params)
    {
        float plain = spec.def;
        if (spec.id == "reduction")
            plain = settings.reduction;
        else if (spec.id == "threshold")
            plain = settings.sensitivity;
        else if (spec.id == config.bypassId)
            plain = settings.bypass ? 1.0f : 0.0f;
        host.push_back (orvel::hostRoundTrip (spec, plain));
    }
    const auto recipe = orvel::describeLite();
    std::vector<float> full (recipe.base.size());
    recipe.expand (host.data(), full.data());
    return SoundPath (std::move (full), sampleRate, block, channels, settings.bypass && ! config.engineBypass, settings.bypass);
}

void tellEngine (Engine& engine, const char* key, bool on)
{
    auto* msg = new juce::DynamicObject();
    msg->setProperty ("type", "set");
    msg->setProperty ("k", key);
    msg->setProperty ("v", on);
    engine.message (juce::var (msg));
}

// Input samples read and output samples written at a time (rounded up to whole processing blocks).
constexpr int STREAM_FRAMES = 8192;

} // namespace

float productDefault (const char* id)
{
    for (const auto& spec : describeProduct().params)
        if (spec.id == id)
            return spec.def;
    return 0.0f;
}

EngineSettings::EngineSettings() : params (fxp::defaults()) {}

namespace
{
int chunkFor (int block)
{
    return block * ((STREAM_FRAMES + block - 1) / block);
}

bool renderThrough (SoundPath& path, int block, int channels, int64_t length, double sampleRate, RenderSummary& summary,
                    const BlockSource& source, const BlockSink& sink, const std::function<void (double)>& progress)
{
    const int chunk = chunkFor (block);
    const int latency = path.latency;
    summary = {};
    summary.latency = latency;

    juce::AudioBuffer<float> io (channels, chunk);
    Engine& denoiser = path.denoiser();
    ReductionTally tally (&denoiser, sampleRate);
    const int64_t total = length + latency;
    double lastProgress = -1.0;

    for (int64_t done = 0; done < total;)
    {
        const int n = (int) juce::jmin ((int64_t) chunk, total - done);
        const int available = (int) juce::jlimit ((int64_t) 0, (int64_t) n, length - done);
        if (available > 0 && ! source (io, done, available))
            return false;
        for (int ch = 0; ch < channels; ++ch)
            io.clear (ch, available, n - available);

        const double before = threadCpuSeconds();   // per chunk: the clock is a system call
        for (int at = 0; at < n; at += block)
        {
            const int m = juce::jmin (block, n - at);
            float* channelsAt[2] = { io.getWritePointer (0, at), io.getWritePointer (channels - 1, at) };
            juce::AudioBuffer<float> view (channelsAt, channels, m);
            denoiser.wantReduction (tally.looksAfter (m));   // the rest of the windows need none
            path.process (view);
            tally.advance (m);
        }
        summary.cpuSeconds += threadCpuSeconds() - before;

        // Output sample done + i belongs to input sample done + i - latency.
        const int first = (int) juce::jlimit ((int64_t) 0, (int64_t) n, (int64_t) latency - done);
        const int last = (int) juce::jlimit ((int64_t) 0, (int64_t) n, length + latency - done);
        if (last > first && ! sink (io, first, last - first))
            return false;
        done += n;

        const double fraction = (double) done / (double) juce::jmax ((int64_t) 1, total);
        if (progress && fraction - lastProgress >= 0.01)
        {
            lastProgress = fraction;
            progress (fraction);
        }
    }

    tally.into (summary);
    if (progress)
        progress (1.0);
    return true;
}
} // namespace

bool render (int channels, int64_t length, double sampleRate, const RenderSettings& settings, RenderSummary& summary,
             const BlockSource& source, const BlockSink& sink, const std::function<void (double)>& progress)
{
    const int block = juce::jlimit (1, 65536, settings.block);
    auto path = litePath (settings, sampleRate, block, channels);
    return renderThrough (path, block, channels, length, sampleRate, summary, source, sink, progress);
}

bool render (int channels, int64_t length, double sampleRate, const EngineSettings& settings, RenderSummary& summary,
             const BlockSource& source, const BlockSink& sink, const std::function<void (double)>& progress)
{
    const int block = juce::jlimit (1, 65536, settings.block);
    SoundPath path (settings.params, sampleRate, block, channels, false, false);
    if (settings.profile.isNotEmpty())
        path.denoiser().restoreState (settings.profile);
    tellEngine (path.denoiser(), "listen", settings.listen);
    return renderThrough (path, block, channels, length, sampleRate, summary, source, sink, progress);
}

namespace
{
// The sound the analysis hears before a learning stretch: longer than the longest window (16384 samples at
// 192 kHz, 85 ms), so the first window of the stretch holds no made-up silence.
constexpr double LEAD_IN_SECONDS = 0.2;

LearnedNoise learnedFrom (Engine& engine)
{
    // The pass's outcome goes to the face side in the report, as a posted "profile" answer.
    LearnedNoise result;
    juce::DynamicObject::Ptr report (new juce::DynamicObject());
    engine.report (*report);
    if (const auto* posts = report->getProperty ("post").getArray())
        for (const auto& post : *posts)
        {
            if ((bool) post["empty"])
            {
                result.outcome = (bool) post["short"] ? LearnedNoise::tooShort : LearnedNoise::nothingHeard;
                result.seconds = (double) post["seconds"];
                if (post.hasProperty ("need"))
                    result.needed = (double) post["need"];
            }
            else if (post.hasProperty ("seconds"))
            {
                result.outcome = LearnedNoise::learned;
                result.seconds = (double) post["seconds"];
            }
        }
    if (result.outcome == LearnedNoise::learned)
        result.profile = engine.saveState();
    return result;
}
} // namespace

LearnedNoise learnNoise (int channels, double sampleRate, int64_t from, int64_t to, const EngineSettings& settings,
                         const BlockSource& source)
{
    const int block = juce::jlimit (1, 65536, settings.block);
    const int chunk = chunkFor (block);
    SoundPath path (settings.params, sampleRate, block, channels, false, false);
    Engine& engine = path.denoiser();
    engine.wantReduction (false);
    const int64_t start = juce::jmax ((int64_t) 0, from - (int64_t) (LEAD_IN_SECONDS * sampleRate));
    juce::AudioBuffer<float> io (channels, chunk);

    // The switch is read once per block: blocks end where the stretch begins.
    bool learning = false;
    for (int64_t at = start; at < to;)
    {
        const int n = (int) juce::jmin ((int64_t) block, (at < from ? from : to) - at);
        if (! source (io, at, n))
            return { LearnedNoise::unreadable };
        if (! learning && at >= from)
            tellEngine (engine, "learn", learning = true);
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), channels, n);
        path.process (view);
        at += n;
    }
    tellEngine (engine, "learn", false);
    io.clear();
    juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), channels, juce::jmin (block, chunk));
    path.process (view);   // the pass ends at the start of the next block
    return learnedFrom (engine);
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                 RenderSummary& summary, const std::function<void (double)>& progress)
{
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    int written = 0;
    render (
        channels, input.getNumSamples(), sampleRate, settings, summary,
        [&input, channels] (juce::AudioBuffer<float>& into, int64_t start, int count)
        {
            for (int ch = 0; ch < channels; ++ch)
                into.copyFrom (ch, 0, input, ch, (int) start, count);
            return true;
        },
        [&output, &written, channels] (const juce::AudioBuffer<float>& from, int start, int count)
        {
            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, written, from, ch, start, count);
            written += count;
            return true;
        },
        progress);
    return output;
}

} // namespace denoise
