// Sound files as the command-line tool reads them, from memory through the tool's own reader: opened as
// WAV, else AIFF, and read block by block. Whatever the headers claim, opening either fails with a reason
// or gives a format the tool supports, and reading stays inside the buffers. The blocks cover every sample
// the input's bytes can hold, one block beyond, and the last block the header claims.
#include <AudioFiles.h>
#include <FuzzCheck.h>

namespace
{
constexpr int blockSize = 1024;

void readBlock (denoise::SoundFileReader& reader, juce::AudioBuffer<float>& block, int64_t at)
{
    const auto length = reader.format().length;
    reader.read (block, at, (int) std::min<int64_t> (blockSize, length - at));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    denoise::SoundFileReader reader;
    juce::String error;
    if (! reader.open (std::make_unique<juce::MemoryInputStream> (data, size, false), "input", error))
    {
        ORVEL_FUZZ_CHECK (error.isNotEmpty());
        return 0;
    }
    const auto& format = reader.format();
    ORVEL_FUZZ_CHECK (format.channels == 1 || format.channels == 2);
    ORVEL_FUZZ_CHECK (format.sampleRate >= 1000.0 && format.sampleRate <= 768000.0);
    ORVEL_FUZZ_CHECK (format.length >= 0);

    juce::AudioBuffer<float> block (format.channels, blockSize);
    const auto held = std::min<int64_t> (format.length, (int64_t) size + blockSize);
    for (int64_t at = 0; at < held; at += blockSize)
        readBlock (reader, block, at);
    if (format.length > held)
        readBlock (reader, block, std::max<int64_t> (held, format.length - blockSize));
    return 0;
}
