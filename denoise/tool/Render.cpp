#include "Render.h"

#include <OrvelShell.h>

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

void setPlain (orvel::ShellProcessor& proc, const char* id, float value)
{
    if (auto* param = proc.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Samples between two looks at the engine's report: about as often as the face asks (30 per second).
int reportInterval (double sampleRate)
{
    return juce::jmax (1, (int) (sampleRate / 30.0));
}

// Input samples read and output samples written at a time (rounded up to whole processing blocks).
constexpr int STREAM_FRAMES = 8192;

// The engine's reported reduction, looked at about as often as the face asks, as running figures.
class ReductionTally
{
public:
    ReductionTally (orvel::ShellProcessor& p, double sampleRate) : proc (p), interval (reportInterval (sampleRate)),
                                                                   untilReport (interval) {}

    void advance (int samples)
    {
        untilReport -= samples;
        if (untilReport > 0)
            return;
        untilReport += interval;
        juce::DynamicObject data;
        proc.engine->report (data);
        if (! data.hasProperty ("reduction"))
            return;
        const double reduction = (double) data.getProperty ("reduction");
        sum += reduction;
        largest = reports == 0 ? reduction : juce::jmax (largest, reduction);
        ++reports;
    }

    void into (RenderSummary& summary) const
    {
        summary.hasReduction = reports > 0;
        summary.meanReduction = reports > 0 ? sum / reports : 0.0;
        summary.maxReduction = largest;
    }

private:
    orvel::ShellProcessor& proc;
    const int interval;
    int untilReport, reports = 0;
    double sum = 0.0, largest = 0.0;
};

} // namespace

bool render (int channels, int64_t length, double sampleRate, const RenderSettings& settings, RenderSummary& summary,
             const BlockSource& source, const BlockSink& sink, const std::function<void (double)>& progress)
{
    const int block = juce::jlimit (1, 65536, settings.block);
    const int chunk = block * ((STREAM_FRAMES + block - 1) / block);

    orvel::ShellProcessor proc;
    auto layout = proc.getBusesLayout();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.getMainInputChannelSet() = set;
    layout.getMainOutputChannelSet() = set;
    proc.setBusesLayout (layout);
    proc.setNonRealtime (true);

    setPlain (proc, "reduction", settings.reduction);
    setPlain (proc, "threshold", settings.sensitivity);
    setPlain (proc, "bypass", settings.bypass ? 1.0f : 0.0f);

    proc.setRateAndBufferSizeDetails (sampleRate, block);
    proc.prepareToPlay (sampleRate, block);
    const int latency = juce::jmax (0, proc.getLatencySamples());
    summary = {};
    summary.latency = latency;

    juce::AudioBuffer<float> io (channels, chunk);
    juce::MidiBuffer midi;
    ReductionTally tally (proc, sampleRate);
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

        for (int at = 0; at < n; at += block)
        {
            const int m = juce::jmin (block, n - at);
            float* channelsAt[2] = { io.getWritePointer (0, at), io.getWritePointer (channels - 1, at) };
            juce::AudioBuffer<float> view (channelsAt, channels, m);
            const double before = threadCpuSeconds();
            proc.processBlock (view, midi);
            summary.cpuSeconds += threadCpuSeconds() - before;
            tally.advance (m);
        }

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
