#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace denoise
{

/** How a WAV file stores its samples: 8-bit unsigned, 16- or 24-bit signed PCM, or (32) 32-bit float. */
struct WavLayout
{
    int channels = 2;
    double sampleRate = 48000.0;
    int bitsPerSample = 32;
};

/** The header's size, the same for RIFF and RF64 (JUCE's layout without metadata). */
constexpr int wavHeaderBytes = 104;

/** RIFF's size for `dataBytes` bytes of audio: everything after the size field's 8 bytes, that is the rest
    of the header, the audio and its pad byte when the audio's size is odd. */
uint64_t wavRiffSize (uint64_t dataBytes);

/** True when that size no longer fits RIFF's 32 bits; the file is then RF64, with the sizes in "ds64". */
bool wavNeedsRf64 (uint64_t dataBytes);

/** The header for `dataBytes` bytes of audio, written at the stream's position: "RIFF" with a "JUNK" chunk
    that keeps room for "ds64" and the extensible format, or RF64 with "ds64" and the extensible format. */
void writeWavHeader (juce::OutputStream& out, const WavLayout& layout, uint64_t dataBytes);

/** Writes WAV of one or two channels, the same bytes as JUCE's WAV writer below RF64's threshold (header,
    audio, the header again with the sizes and the pad byte when it is destroyed), but switches to RF64 on
    the whole RIFF size, where JUCE's writer lets the size wrap just below 4 GiB of audio. Float channels
    are interleaved in vector lanes rather than a sample at a time. Owns the stream, which must be able to
    seek back to its start. */
class WavWriter final : public juce::AudioFormatWriter
{
public:
    WavWriter (juce::OutputStream* out, const WavLayout& layout);
    ~WavWriter() override;

    bool write (const int** data, int numSamples) override;

private:
    void writeHeader();
    void pack (const int** data, int numSamples);

    WavLayout layout;
    int64_t headerPosition = 0;
    uint64_t bytesWritten = 0;
    bool writeFailed = false;
    std::vector<float> interleaved;
    juce::MemoryBlock packed;
};

} // namespace denoise
