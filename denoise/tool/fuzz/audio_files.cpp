// Sound files as the command-line tool reads them: the file is opened as WAV, else AIFF, and read block
// by block. Whatever the headers claim, opening either fails with a reason or gives a format the tool
// supports, and reading stays inside the buffers.
#include <AudioFiles.h>
#include <FuzzCheck.h>

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace
{
constexpr int blockSize = 4096, mostBlocks = 16;

juce::File scratchFile()
{
    const auto shm = juce::File ("/dev/shm");
    const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return folder.getChildFile ("orvel-fuzz-audio-" + juce::String (getpid()) + ".wav");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = scratchFile();
    ORVEL_FUZZ_CHECK (file.replaceWithData (data, size));

    denoise::SoundFileReader reader;
    juce::String error;
    if (! reader.open (file, error))
    {
        ORVEL_FUZZ_CHECK (error.isNotEmpty());
        return 0;
    }
    const auto& format = reader.format();
    ORVEL_FUZZ_CHECK (format.channels == 1 || format.channels == 2);
    ORVEL_FUZZ_CHECK (format.sampleRate >= 1000.0 && format.sampleRate <= 768000.0);
    ORVEL_FUZZ_CHECK (format.length >= 0);

    juce::AudioBuffer<float> block (format.channels, blockSize);
    for (int64_t at = 0, b = 0; at < format.length && b < mostBlocks; at += blockSize, ++b)
        reader.read (block, at, (int) std::min<int64_t> (blockSize, format.length - at));
    return 0;
}
