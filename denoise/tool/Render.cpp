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

} // namespace

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                 RenderSummary& summary, const std::function<void (double)>& progress)
{
    const int channels = input.getNumChannels();
    const int length = input.getNumSamples();
    const int block = juce::jlimit (1, 65536, settings.block);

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

    juce::AudioBuffer<float> output (channels, length);
    juce::AudioBuffer<float> io (channels, block);
    juce::MidiBuffer midi;
    const int64_t total = (int64_t) length + latency;
    const int interval = reportInterval (sampleRate);
    int untilReport = interval, reports = 0;
    double reductionSum = 0.0;
    double lastProgress = -1.0;

    for (int64_t done = 0; done < total;)
    {
        const int n = (int) juce::jmin ((int64_t) block, total - done);
        for (int ch = 0; ch < channels; ++ch)
        {
            const int available = (int) juce::jlimit ((int64_t) 0, (int64_t) n, (int64_t) length - done);
            if (available > 0)
                io.copyFrom (ch, 0, input, ch, (int) done, available);
            if (available < n)
                io.clear (ch, juce::jmax (0, available), n - juce::jmax (0, available));
        }

        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), channels, n);
        const double before = threadCpuSeconds();
        proc.processBlock (view, midi);
        summary.cpuSeconds += threadCpuSeconds() - before;

        // Output sample done + i belongs to input sample done + i - latency.
        const int first = (int) juce::jlimit ((int64_t) 0, (int64_t) n, (int64_t) latency - done);
        const int last = (int) juce::jlimit ((int64_t) 0, (int64_t) n, (int64_t) length + latency - done);
        for (int ch = 0; ch < channels && last > first; ++ch)
            output.copyFrom (ch, (int) (done + first - latency), view, ch, first, last - first);
        done += n;

        untilReport -= n;
        if (untilReport <= 0)
        {
            untilReport += interval;
            juce::DynamicObject data;
            proc.engine->report (data);
            if (data.hasProperty ("reduction"))
            {
                const double reduction = (double) data.getProperty ("reduction");
                reductionSum += reduction;
                summary.maxReduction = reports == 0 ? reduction : juce::jmax (summary.maxReduction, reduction);
                ++reports;
            }
        }

        const double fraction = (double) done / (double) juce::jmax ((int64_t) 1, total);
        if (progress && fraction - lastProgress >= 0.01)
        {
            lastProgress = fraction;
            progress (fraction);
        }
    }

    summary.hasReduction = reports > 0;
    summary.meanReduction = reports > 0 ? reductionSum / reports : 0.0;
    if (progress)
        progress (1.0);
    return output;
}

} // namespace denoise
