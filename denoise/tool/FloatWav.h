#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace denoise
{

/** The header of a 32-bit float WAV file of `dataBytes` bytes of audio, as JUCE's WAV writer lays it out
    without metadata: RIFF with a JUNK chunk that keeps room for the ds64 chunk, or RF64 with ds64 and the
    extensible format from 4 GiB of audio on; 104 bytes either way. Written at the stream's position. */
void writeFloatWavHeader (juce::OutputStream& out, int channels, double sampleRate, uint64_t dataBytes);

/** Writes 32-bit float WAV of one or two channels, the same bytes JUCE's WAV writer writes (header, audio,
    the header again with the lengths when it is destroyed), with the channels interleaved in vector lanes
    rather than a sample at a time. Owns the stream, which must be able to seek back to its start. */
class FloatWavWriter final : public juce::AudioFormatWriter
{
public:
    FloatWavWriter (juce::OutputStream* out, double sampleRate, int channels);
    ~FloatWavWriter() override;

    bool write (const int** data, int numSamples) override;

private:
    void writeHeader();

    int64_t headerPosition = 0;
    uint64_t bytesWritten = 0;
    bool writeFailed = false;
    std::vector<float> interleaved;
};

} // namespace denoise
