#include "WavWriter.h"

#include <fx/Wide.h>

#include <algorithm>

namespace denoise
{

namespace
{
// The extensible format's sub-formats: KSDATAFORMAT_SUBTYPE_PCM and KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
constexpr uint8_t pcmSubFormat[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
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

uint64_t wavRiffSize (uint64_t dataBytes)
{
    return wavHeaderBytes - 8 + dataBytes + (dataBytes & 1);
}

bool wavNeedsRf64 (uint64_t dataBytes)
{
    return wavRiffSize (dataBytes) > 0xffffffffULL;
}

void writeWavHeader (juce::OutputStream& out, const WavLayout& layout, uint64_t dataBytes)
{
    const bool isFloat = layout.bitsPerSample == 32;
    const int bytesPerFrame = layout.channels * layout.bitsPerSample / 8;
    const bool rf64 = wavNeedsRf64 (dataBytes);
    if (rf64)
    {
        writeChunkHeader (out, "RF64", -1);
        out.writeInt (chunkName ("WAVE"));
        writeChunkHeader (out, "ds64", 28);
        out.writeInt64 ((int64_t) wavRiffSize (dataBytes));
        out.writeInt64 ((int64_t) dataBytes);
        out.writeRepeatedByte (0, 12);   // no sample count (there is no "fact" chunk), no table
        writeChunkHeader (out, "fmt ", 40);
        out.writeShort ((short) (uint16_t) 0xfffe);   // WAVE_FORMAT_EXTENSIBLE
    }
    else
    {
        writeChunkHeader (out, "RIFF", (int) (uint32_t) wavRiffSize (dataBytes));
        out.writeInt (chunkName ("WAVE"));
        writeChunkHeader (out, "JUNK", 52);   // room for ds64 and the extensible format's extra 24 bytes
        out.writeRepeatedByte (0, 52);
        writeChunkHeader (out, "fmt ", 16);
        out.writeShort (isFloat ? 3 : 1);   // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
    }
    out.writeShort ((short) layout.channels);
    out.writeInt ((int) layout.sampleRate);
    out.writeInt ((int) ((double) bytesPerFrame * layout.sampleRate));   // bytes per second
    out.writeShort ((short) bytesPerFrame);                               // block align
    out.writeShort ((short) layout.bitsPerSample);
    if (rf64)
    {
        out.writeShort (22);                              // size of the extension
        out.writeShort ((short) layout.bitsPerSample);    // valid bits per sample
        out.writeInt (0);                                 // channel mask: none for mono and stereo
        out.write (isFloat ? floatSubFormat : pcmSubFormat, 16);
    }
    writeChunkHeader (out, "data", rf64 ? -1 : (int) (uint32_t) dataBytes);
}

WavWriter::WavWriter (juce::OutputStream* out, const WavLayout& l)
    : juce::AudioFormatWriter (out, "WAV file", l.sampleRate, (unsigned int) l.channels, (unsigned int) l.bitsPerSample),
      layout (l)
{
    usesFloatingPointData = layout.bitsPerSample == 32;
    headerPosition = out->getPosition();
    writeHeader();
}

WavWriter::~WavWriter()
{
    if (! writeFailed && (bytesWritten & 1) != 0)
        output->writeByte (0);
    writeHeader();
}

void WavWriter::writeHeader()
{
    if (headerPosition != output->getPosition() && ! output->setPosition (headerPosition))
        return;
    writeWavHeader (*output, layout, bytesWritten);
}

void WavWriter::pack (const int** data, int numSamples)
{
    const int channels = layout.channels;
    const size_t values = (size_t) numSamples * (size_t) channels;
    if (! usesFloatingPointData)
    {
        // JUCE's own conversion of the writer's 32-bit integers, as its WAV writer makes it.
        packed.ensureSize (values * (size_t) layout.bitsPerSample / 8, false);
        using LE = juce::AudioData::LittleEndian;
        if (layout.bitsPerSample == 8)
            WriteHelper<juce::AudioData::UInt8, juce::AudioData::Int32, LE>::write (packed.getData(), channels, data, numSamples);
        else if (layout.bitsPerSample == 16)
            WriteHelper<juce::AudioData::Int16, juce::AudioData::Int32, LE>::write (packed.getData(), channels, data, numSamples);
        else
            WriteHelper<juce::AudioData::Int24, juce::AudioData::Int32, LE>::write (packed.getData(), channels, data, numSamples);
        return;
    }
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
}

bool WavWriter::write (const int** data, int numSamples)
{
    static_assert (JUCE_LITTLE_ENDIAN, "float samples are written as they lie in memory");
    if (writeFailed)
        return false;
    pack (data, numSamples);
    const size_t bytes = (size_t) numSamples * (size_t) layout.channels * (size_t) layout.bitsPerSample / 8;
    const void* from = usesFloatingPointData ? (const void*) interleaved.data() : packed.getData();
    if (! output->write (from, bytes))
    {
        writeHeader();   // what made it to the disk stays a usable file, as JUCE's writer leaves it
        writeFailed = true;
        return false;
    }
    bytesWritten += bytes;
    return true;
}

} // namespace denoise
