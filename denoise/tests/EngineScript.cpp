// Runs the noise reducer (denoise::Engine, all ten settings) over raw stereo float samples in 128-frame
// blocks, as the browser preview's twin runs, with the face's switches and a profile given at block
// boundaries; for the page's tests, which compare the twin with it.
//   denoise_engine_script IN.f32 OUT.f32 RATE SCRIPT.json
// IN and OUT hold interleaved left/right 32-bit floats. SCRIPT: {"settings": [ten values in block order],
// "profile": {"fs", "db"} (optional, given before the first block), "events": [[block, "learn" or "listen",
// true or false], ...]}. Prints the "post" objects the reports carried, as one JSON array.
#include <Engine.h>
#include <Settings.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace
{

constexpr int blockFrames = 128;   // a browser's render quantum

std::vector<float> readFloats (const char* file)
{
    std::ifstream in (file, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<float> values (bytes.size() / sizeof (float));
    std::memcpy (values.data(), bytes.data(), values.size() * sizeof (float));
    return values;
}

juce::var message (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : fields)
        object->setProperty (key, value);
    return juce::var (object);
}

int fail (const char* text)
{
    std::fprintf (stderr, "denoise_engine_script: %s\n", text);
    return 1;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
        return fail ("usage: denoise_engine_script IN.f32 OUT.f32 RATE SCRIPT.json");
    const auto script = juce::JSON::parse (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[4])));
    const auto* settingsVar = script["settings"].getArray();
    if (settingsVar == nullptr || settingsVar->size() != fxp::COUNT)
        return fail ("the script needs ten settings");
    std::vector<float> settings;
    for (const auto& v : *settingsVar)
        settings.push_back ((float) (double) v);

    const double rate = juce::String (argv[3]).getDoubleValue();
    const auto input = readFloats (argv[1]);
    const size_t frames = input.size() / 2;

    denoise::Engine engine;
    engine.prepare (rate, blockFrames, 2);
    if (script["profile"].isObject())
        engine.message (message ({ { "type", "profile" }, { "fs", script["profile"]["fs"] }, { "db", script["profile"]["db"] } }));

    const auto* events = script["events"].getArray();
    juce::Array<juce::var> posts;
    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (2, blockFrames);
    for (size_t at = 0, block = 0; at < frames; at += blockFrames, ++block)
    {
        if (events != nullptr)
            for (const auto& e : *events)
                if ((size_t) (int) e[0] == block)
                    engine.message (message ({ { "type", "set" }, { "k", e[1] }, { "v", e[2] } }));
        const int n = (int) std::min ((size_t) blockFrames, frames - at);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, input[2 * (at + (size_t) i)]);
            buffer.setSample (1, i, input[2 * (at + (size_t) i) + 1]);
        }
        engine.process (buffer, settings.data(), orvel::HostInfo());
        for (int i = 0; i < n; ++i)
        {
            output[2 * (at + (size_t) i)] = buffer.getSample (0, i);
            output[2 * (at + (size_t) i) + 1] = buffer.getSample (1, i);
        }
        engine.idle (settings.data());
        juce::DynamicObject data;
        engine.report (data);
        if (const auto* post = data.getProperty ("post").getArray())
            posts.addArray (*post);
    }

    std::ofstream out (argv[2], std::ios::binary);
    out.write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));
    std::cout << juce::JSON::toString (juce::var (posts), true) << std::endl;
    return out.good() ? 0 : fail ("could not write the output");
}
