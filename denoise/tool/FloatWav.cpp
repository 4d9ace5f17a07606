#include "FloatWav.h"

#include <fx/Wide.h>

#include <algorithm>
#include <cstring>

namespace denoise
{

namespace
{
constexpr int headerBytes = 104;
constexpr uint64_t rf64From = 0x100000000ULL;   // 4 GiB of audio: the 32-bit sizes no longer hold it
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, the extensible format's sub-format.
constexpr uint8_t floatSubFormat[16] = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

int chunkName (const char* name)
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

void writeChunkHeader (juce::OutputStream& out, const char* name, int size)
{
    out.writeInt (chunkName (name));
    out.writeInt (size);
}

/** left[i], right[i] side by side; AVX2 or AVX-512 copies where the processor has them. */
ORVEL_WIDE void interleave (const float* __restrict left, const float* __restrict right, float* __restrict out, int count)
{
    for (int i = 0; i < count; ++i)
    {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}
} // namespace

void writeFloatWavHeader (juce::OutputStream& out, int channels, double sampleRate, uint64_t dataBytes)
{
    const int bytesPerFrame = channels * 4;
    const bool rf64 = dataBytes >= rf64From;
    // RIFF's size: what follows its 8 bytes, the header's 96 and the audio.
    const int64_t riffSize = (int64_t) (headerBytes - 8 + dataBytes);
    if (rf64)
    {
        writeChunkHeader (out, "RF64", -1);
        out.writeInt (chunkName ("WAVE"));
        writeChunkHeader (out, "ds64", 28);
        out.writeInt64 (riffSize);
        out.writeInt64 ((int64_t) dataBytes);
        out.writeRepeatedByte (0, 12);
        writeChunkHeader (out, "fmt ", 40);
        out.writeShort ((short) (uint16_t) 0xfffe);   // WAVE_FORMAT_EXTENSIBLE
    }
    else
    {
        writeChunkHeader (out, "RIFF", (int) riffSize);
        out.writeInt (chunkName ("WAVE"));
        writeChunkHeader (out, "JUNK", 52);   // room for ds64 and the extensible format's extra 24 bytes
        out.writeRepeatedByte (0, 52);
        writeChunkHeader (out, "fmt ", 16);
        out.writeShort (3);   // WAVE_FORMAT_IEEE_FLOAT
    }
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) ((double) bytesPerFrame * sampleRate));   // bytes per second
    out.writeShort ((short) bytesPerFrame);                        // block align
    out.writeShort (32);                                           // bits per sample
    if (rf64)
    {
        out.writeShort (22);   // size of the extension
        out.writeShort (32);   // valid bits per sample
        out.writeInt (0);      // channel mask: none for mono and stereo
        out.write (floatSubFormat, sizeof floatSubFormat);
    }
    writeChunkHeader (out, "data", rf64 ? -1 : (int) dataBytes);
}

FloatWavWriter::FloatWavWriter (juce::OutputStream* out, double sampleRate, int channels)
    : juce::AudioFormatWriter (out, "WAV file", sampleRate, (unsigned int) channels, 32)
{
    usesFloatingPointData = true;
    headerPosition = out->getPosition();
    writeHeader();
}

FloatWavWriter::~FloatWavWriter()
{
    writeHeader();
}

void FloatWavWriter::writeHeader()
{
    if (headerPosition != output->getPosition() && ! output->setPosition (headerPosition))
        return;
    writeFloatWavHeader (*output, (int) numChannels, sampleRate, bytesWritten);
}

bool FloatWavWriter::write (const int** data, int numSamples)
{
    if (writeFailed)
        return false;
    const int channels = (int) numChannels;
    const size_t values = (size_t) numSamples * (size_t) channels;
    if (interleaved.size() < values)
        interleaved.resize (values);
    // The float bits arrive as ints (a floating-point writer's convention); a missing channel is silence.
    const auto* left = reinterpret_cast<const float*> (data[0]);
    const auto* right = channels > 1 ? reinterpret_cast<const float*> (data[1]) : nullptr;
    if (channels == 1)
        std::copy (left, left + numSamples, interleaved.begin());
    else if (right != nullptr)
        interleave (left, right, interleaved.data(), numSamples);
    else
        for (int i = 0; i < numSamples; ++i)
        {
            interleaved[(size_t) (2 * i)] = left[i];
            interleaved[(size_t) (2 * i + 1)] = 0.0f;
        }
    const size_t bytes = values * sizeof (float);
    if (! output->write (interleaved.data(), bytes))
    {
        writeHeader();   // what made it to the disk stays a usable file, as JUCE's writer leaves it
        writeFailed = true;
        return false;
    }
    bytesWritten += bytes;
    return true;
}

} // namespace denoise
