#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace denoise
{

/** The default of one of the product's host parameters ("reduction", "threshold", "bypass"). */
float productDefault (const char* id);

/** The three host parameters of the product, as a host would set them; ranges and defaults are the
    product's own (denoise::describeProduct()). */
struct RenderSettings
{
    float reduction = productDefault ("reduction");      // dB
    float sensitivity = productDefault ("threshold");    // dB
    bool bypass = false;
    int block = 512;             // samples per processing call, 1 ... 65536
};

/** The full noise reducer's whole parameter block (fxp::list() order, ten plain values) and the two switches
    a face would set, for the full edition's tool. */
struct EngineSettings
{
    EngineSettings();

    std::vector<float> params;   // fxp::list() order; the defaults at construction
    bool listen = false;         // the output is what the reducer takes away
    juce::String profile;        // the engine state text of a noise profile ("orvelprof1 ..."), empty for none
    int block = 512;             // samples per processing call, 1 ... 65536
};

struct RenderSummary
{
    int latency = 0;              // samples the product reported and the render compensated
    double meanReduction = 0.0;   // dB, mean of the engine's reported reduction over the render
    double maxReduction = 0.0;    // dB
    bool hasReduction = false;    // the engine reported a reduction at all
    double cpuSeconds = 0.0;      // this thread's CPU time spent processing
};

/** Gives render the input: `count` samples per channel from input sample `start` on, into the start of
    `into`; false when they cannot be had. */
using BlockSource = std::function<bool (juce::AudioBuffer<float>& into, int64_t start, int count)>;

/** Takes the output from render, in order: `count` samples per channel of `from` from its sample `start`
    on; false when they cannot be kept. */
using BlockSink = std::function<bool (const juce::AudioBuffer<float>& from, int start, int count)>;

/** Runs the product's sound path (the engine and the dry line, as the processor runs them for a host) over `length`
    samples of mono or stereo input and gives output of the same length and channel count, aligned sample
    for sample: the first `latency` output samples are dropped and the tail is flushed with silence.
    Input and output pass in blocks of a few thousand samples, so memory does not grow with the length.
    progress (may be empty) gets the done fraction 0 ... 1 now and then.
    Returns false, at once, when the source or the sink fails. */
bool render (int channels, int64_t length, double sampleRate, const RenderSettings& settings, RenderSummary& summary,
             const BlockSource& source, const BlockSink& sink, const std::function<void (double)>& progress = {});

/** The same with the full noise reducer's settings, the profile and the listen switch. */
bool render (int channels, int64_t length, double sampleRate, const EngineSettings& settings, RenderSummary& summary,
             const BlockSource& source, const BlockSink& sink, const std::function<void (double)>& progress = {});

/** How a learning pass over a stretch of sound ended. */
struct LearnedNoise
{
    enum Outcome { learned, nothingHeard, tooShort, unreadable } outcome = nothingHeard;
    double seconds = 0.0;   // heard by the pass
    double needed = 0.5;    // seconds a pass must hear
    juce::String profile;   // the engine state text of the learned profile (learned only)
};

/** Lets the reducer (with the window size of settings' quality) learn the noise from input samples `from` up
    to `to`. The source is asked for input from sample `start` on, where start = from less a short lead-in
    (at most from): the analysis hears sound before the stretch begins, not silence. */
LearnedNoise learnNoise (int channels, double sampleRate, int64_t from, int64_t to, const EngineSettings& settings,
                         const BlockSource& source);

/** The same over a buffer in memory: returns the output buffer. */
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                 RenderSummary& summary, const std::function<void (double)>& progress = {});

} // namespace denoise
