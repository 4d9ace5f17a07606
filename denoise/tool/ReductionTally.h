#pragma once

#include "Engine.h"
#include "Render.h"

#include <cstdint>

namespace denoise
{

/** The denoiser's reported reduction, looked at about as often as the face asks (30 times a second), as
    running figures. It reads the one figure the report would show, without building the rest of the
    report. The counts are 64-bit: with blocks far longer than the interval (65536 samples at 1 kHz) the
    samples still owed a look grow by nearly a block each time, past 2^31 after about 2.2e9 samples. */
class ReductionTally
{
public:
    ReductionTally (const Engine* e, double sampleRate)
        : denoiser (e), interval (juce::jmax (1, (int) (sampleRate / 30.0))), untilReport (interval) {}

    /** Whether the reduction is looked at once the next `samples` have been processed. */
    bool looksAfter (int samples) const { return untilReport - samples <= 0; }

    void advance (int samples)
    {
        untilReport -= samples;
        if (untilReport > 0)
            return;
        untilReport += interval;
        if (denoiser == nullptr)
            return;
        const double reduction = denoiser->shownReductionDb();
        sum += reduction;
        largest = reports == 0 ? reduction : juce::jmax (largest, reduction);
        ++reports;
    }

    void into (RenderSummary& summary) const
    {
        summary.hasReduction = reports > 0;
        summary.meanReduction = reports > 0 ? sum / (double) reports : 0.0;
        summary.maxReduction = largest;
    }

private:
    const Engine* const denoiser;
    const int interval;   // samples
    int64_t untilReport, reports = 0;
    double sum = 0.0, largest = 0.0;
};

} // namespace denoise
