// The full edition's sound path offline, for the host tests to hold a host's render against: the noise
// reducer itself with the ten settings at their defaults as a host holds them, given an engine state as a
// host gives the saved one, and the shell's dry line, as processBlock runs them.
//   full_render learn IN.wav SECONDS                  prints the engine state after learning the noise from
//                                                     IN's first SECONDS (exit 1 when no profile came of it)
//   full_render IN.wav OUT.wav [--block N] [--state FILE]
//                                                     renders IN (32-bit float WAV out, the latency
//                                                     compensated), the engine given FILE's state first
#include <Engine.h>
#include <Product.h>

#include <shell/DryLine.h>
#include <shell/ParamRange.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{

std::vector<float> hostDefaults()
{
    std::vector<float> block;
    for (const auto& spec : denoise::describeFullProduct().params)
        block.push_back (orvel::hostRoundTrip (spec, spec.def));
    return block;
}

bool readWav (const juce::String& path, juce::AudioBuffer<float>& audio, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (juce::File (path).createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    rate = reader->sampleRate;
    return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
}

bool writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::File file (path);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

void setFaceSwitch (denoise::Engine& engine, const char* key, bool on)
{
    auto* msg = new juce::DynamicObject();
    msg->setProperty ("type", "set");
    msg->setProperty ("k", key);
    msg->setProperty ("v", on);
    engine.message (juce::var (msg));
}

int learn (const juce::AudioBuffer<float>& input, double rate, double seconds)
{
    const int block = 1024, channels = input.getNumChannels();
    const int length = juce::jmin (input.getNumSamples(), (int) (seconds * rate));
    const auto params = hostDefaults();
    denoise::Engine engine;
    engine.prepare (rate, block, channels);
    engine.latencyHint (params.data());
    juce::AudioBuffer<float> io (channels, block);
    setFaceSwitch (engine, "learn", true);
    for (int at = 0; at < length; at += block)
    {
        const int n = juce::jmin (block, length - at);
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), channels, n);
        for (int ch = 0; ch < channels; ++ch)
            view.copyFrom (ch, 0, input, ch, at, n);
        engine.process (view, params.data(), {});
    }
    setFaceSwitch (engine, "learn", false);
    io.clear();
    engine.process (io, params.data(), {});   // the pass ends at the start of the next block
    engine.collect();
    const auto state = engine.saveState();
    if (! state.startsWith ("orvelprof1 "))
        return 1;
    std::cout << state << "\n";
    return 0;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double rate, int block, const juce::String& state)
{
    const int channels = input.getNumChannels(), length = input.getNumSamples();
    const auto params = hostDefaults();
    denoise::Engine engine;
    engine.restoreState (state);
    engine.prepare (rate, block, channels);
    const int latency = juce::jmax (0, engine.latencyHint (params.data()));
    orvel::DryLine dryLine;
    dryLine.prepare (rate, block, engine.latencySamples(), false);

    juce::AudioBuffer<float> io (channels, block), output (channels, length);
    for (int done = 0; done < length + latency; done += block)
    {
        const int n = juce::jmin (block, length + latency - done);
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), channels, n);
        view.clear();
        const int available = juce::jlimit (0, n, length - done);
        for (int ch = 0; ch < channels; ++ch)
            view.copyFrom (ch, 0, input, ch, done, available);

        juce::ScopedNoDenormals noDenormals;
        dryLine.capture (view, channels, n);
        engine.setSidechain (nullptr, nullptr);
        engine.process (view, params.data(), {});
        dryLine.mix (view, channels, n, 0.0f);

        // Output sample done + i belongs to input sample done + i - latency.
        for (int i = juce::jmax (0, latency - done); i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                output.setSample (ch, done + i - latency, view.getSample (ch, i));
    }
    return output;
}

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::AudioBuffer<float> input;
    double rate = 0.0;
    const bool learning = args[0] == "learn";
    if (args.size() < (learning ? 3 : 2) || ! readWav (args[learning ? 1 : 0], input, rate))
    {
        std::cerr << "usage: full_render learn IN.wav SECONDS | full_render IN.wav OUT.wav [--block N] [--state FILE]\n";
        return 2;
    }
    if (learning)
        return learn (input, rate, args[2].getDoubleValue());

    const int blockAt = args.indexOf ("--block"), stateAt = args.indexOf ("--state");
    const int block = blockAt > 0 ? juce::jlimit (1, 65536, args[blockAt + 1].getIntValue()) : 512;
    const auto state = stateAt > 0 ? juce::File (args[stateAt + 1]).loadFileAsString().trim() : juce::String();
    return writeWav (args[1], render (input, rate, block, state), rate) ? 0 : 1;
}
