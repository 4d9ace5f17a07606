// The tool's WAV writer: JUCE's bytes where JUCE's are right, and sizes that hold up to RF64 and past it.
#include "TestSupport.h"
#include "WavWriter.h"

namespace
{
using namespace tooltest;

/** Writes `frames` frames of `audio` (over and over) with the writer, `piece` frames per call. */
void writeFrames (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int64_t frames, int piece)
{
    for (int64_t done = 0; done < frames;)
    {
        const int n = (int) std::min ((int64_t) std::min (piece, audio.getNumSamples()), frames - done);
        ASSERT_TRUE (writer.writeFromAudioSampleBuffer (audio, 0, n));
        done += n;
    }
}

TEST (WavWriter, WritesTheBytesJuceWritesBelowRf64)
{
    struct Case
    {
        int channels, bits;
        double rate;
        int frames, piece;
    };
    for (const Case row : { Case { 1, 32, 44100.0, 0, 1 }, Case { 2, 32, 48000.0, 1, 1 }, Case { 1, 32, 22050.0, 3001, 1000 },
                            Case { 2, 32, 96000.0, 20000, 8192 }, Case { 2, 32, 44100.0, 777, 5 },
                            // odd sizes of audio take a pad byte after them
                            Case { 1, 24, 48000.0, 3001, 1000 }, Case { 2, 24, 44100.0, 777, 5 }, Case { 2, 16, 48000.0, 5000, 4096 },
                            Case { 1, 8, 8000.0, 999, 100 } })
    {
        juce::AudioBuffer<float> audio (row.channels, std::max (1, row.frames));
        std::mt19937 random ((unsigned) row.frames);
        std::uniform_real_distribution<float> value (-1.5f, 1.5f);
        for (int c = 0; c < row.channels; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, value (random));
        juce::MemoryBlock ours, juces;
        {
            denoise::WavWriter writer (new juce::MemoryOutputStream (ours, false), { row.channels, row.rate, row.bits });
            writeFrames (writer, audio, row.frames, row.piece);
        }
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::MemoryOutputStream (juces, false), row.rate, (unsigned int) row.channels, row.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            writeFrames (*writer, audio, row.frames, row.piece);
        }
        const auto dataBytes = (size_t) (row.frames * row.channels * row.bits / 8);
        const auto what = std::to_string (row.channels) + " x " + std::to_string (row.frames) + " at " + std::to_string (row.bits);
        EXPECT_EQ (ours.getSize(), 104 + dataBytes + (dataBytes & 1)) << what;
        EXPECT_TRUE (ours == juces) << what;
    }
}

uint32_t u32 (const juce::MemoryBlock& b, int at)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + at);
}

uint64_t u64 (const juce::MemoryBlock& b, int at)
{
    return juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (b.getData()) + at);
}

std::string fourCC (const juce::MemoryBlock& b, int at)
{
    return std::string (static_cast<const char*> (b.getData()) + at, 4);
}

// RIFF's size counts the header after its first 8 bytes (96), the audio and its pad byte; JUCE's writer
// (and ours before) chose RF64 only from 4 GiB of audio on, so the 96 bytes below it wrapped the size
// (a stereo float file of 2^29 - 12 frames said RIFF of 0 bytes).
TEST (WavWriter, SwitchesToRf64WhenTheWholeRiffSizePasses32Bits)
{
    constexpr uint64_t gib4 = 1ULL << 32;
    struct Case
    {
        uint64_t dataBytes;
        bool rf64;
    };
    const Case cases[] {
        { 0, false }, { 1, false }, { gib4 - 104, false }, { gib4 - 98, false },   // RIFF 2^32 - 2: the largest
        { gib4 - 97, true },   // odd: with its pad byte the size is 2^32
        { gib4 - 96, true }, { gib4 - 8, true }, { gib4 - 1, true }, { gib4, true }, { 3 * gib4 + 5, true },
    };
    for (const auto& c : cases)
    {
        const uint64_t riff = 96 + c.dataBytes + (c.dataBytes & 1);
        EXPECT_EQ (riff, denoise::wavRiffSize (c.dataBytes));
        EXPECT_EQ (c.rf64, denoise::wavNeedsRf64 (c.dataBytes)) << c.dataBytes;
        juce::MemoryBlock header;
        {
            juce::MemoryOutputStream out (header, false);
            denoise::writeWavHeader (out, { 2, 48000.0, 24 }, c.dataBytes);
        }
        ASSERT_EQ (104u, header.getSize());
        EXPECT_EQ ("WAVE", fourCC (header, 8));
        EXPECT_EQ ("data", fourCC (header, 96));
        if (c.rf64)
        {
            EXPECT_EQ ("RF64", fourCC (header, 0)) << c.dataBytes;
            EXPECT_EQ (0xffffffffu, u32 (header, 4));
            EXPECT_EQ ("ds64", fourCC (header, 12));
            EXPECT_EQ (riff, u64 (header, 20));
            EXPECT_EQ (c.dataBytes, u64 (header, 28));
            EXPECT_EQ (0xffffffffu, u32 (header, 100));
        }
        else
        {
            EXPECT_EQ ("RIFF", fourCC (header, 0)) << c.dataBytes;
            EXPECT_EQ (riff, u32 (header, 4));
            EXPECT_EQ ("JUNK", fourCC (header, 12));
            EXPECT_EQ (c.dataBytes, u32 (header, 100));
        }
    }
}

// The same sizes as readers see them: a header over a sparse file of the whole length (no gigabytes
// written), read by ffprobe, the tool's own reader and, below RF64, sox (which reads an RF64 file to its
// end, minutes for these).
TEST (WavWriter, ReadersFindEveryFrameOnBothSidesOfTheRf64Switch)
{
    Folder dir;
    for (const int64_t frames : { (1LL << 29) - 13, (1LL << 29) - 12, (1LL << 29) - 1, 1LL << 29 })
    {
        const uint64_t dataBytes = (uint64_t) frames * 8;   // stereo float
        const auto file = dir / "big.wav";
        {
            juce::MemoryBlock header;
            juce::MemoryOutputStream out (header, false);
            denoise::writeWavHeader (out, { 2, 48000.0, 32 }, dataBytes);
            out.flush();
            ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));
        }
        ASSERT_EQ (0, truncate (file.getFullPathName().toRawUTF8(), (off_t) (104 + dataBytes)));
        if (! denoise::wavNeedsRf64 (dataBytes))
            EXPECT_EQ (frames, soxFrames (file)) << frames;
        EXPECT_EQ (frames, ffprobeFrames (file)) << frames;
        denoise::SoundFileReader reader;
        juce::String error;
        ASSERT_TRUE (reader.open (file, error)) << error;
        EXPECT_EQ (frames, reader.format().length);
    }
}

} // namespace
