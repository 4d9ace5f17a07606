#include "Render.h"
#include "ReductionTally.h"

#include "Engine.h"
#include "Product.h"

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

/** The processor's sound path without a host or its GUI: the denoiser, built here, with the block the
    Lite recipe makes of the values a host would set (the Lite engine's whole work), then the dry line's
    crossfade and output protection, exactly as processBlock runs them. */
class SoundPath
{
public:
    SoundPath (const RenderSettings& settings, double sampleRate, int block, int channels)
        : config (describeProduct()), engine (std::make_unique<Engine>()), params (liteToFull (hostBlock (settings))),
          channelCount (channels)
    {
        engine->runWithoutFace();
        engine->prepare (sampleRate, block, channels);
        latency = juce::jmax (0, engine->latencyHint (params.data()));
        dryLine.prepare (sampleRate, block, engine->latencySamples(), settings.bypass);
        dryTarget = settings.bypass && ! config.engineBypass ? 1.0f : 0.0f;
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
    std::vector<float> hostBlock (const RenderSettings& settings) const
    {
        std::vector<float> block;
        for (const auto& spec : config.params)
        {
            float plain = spec.def;
            if (spec.id == "reduction")
                plain = settings.reduction;
            else if (spec.id == "threshold")
                plain = settings.sensitivity;
            else if (spec.id == config.bypassId)
                plain = settings.bypass ? 1.0f : 0.0f;
            block.push_back (orvel::hostRoundTrip (spec, plain));
        }
        return block;
    }

    static std::vector<float> liteToFull (const std::vector<float>& lite)
    {
        const auto recipe = orvel::describeLite();
        std::vector<float> full (recipe.base.size());
        recipe.expand (lite.data(), full.data());
        return full;
    }

    const orvel::Config config;
    const std::unique_ptr<Engine> engine;
    const std::vector<float> params;   // the denoiser's whole block
    const int channelCount;
    orvel::DryLine dryLine;
    float dryTarget = 0.0f;
};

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

bool render (int channels, int64_t length, double sampleRate, const RenderSettings& settings, RenderSummary& summary,
             const BlockSource& source, const BlockSink& sink, const std::function<void (double)>& progress)
{
    const int block = juce::jlimit (1, 65536, settings.block);
    const int chunk = block * ((STREAM_FRAMES + block - 1) / block);

    SoundPath path (settings, sampleRate, block, channels);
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
