// Files as recorders and editors write them: every one the tool processes comes out with exactly as many
// frames as independent readers (sox, ffprobe) find in it.
#include "TestSupport.h"

namespace
{
using namespace tooltest;

constexpr int frames = 24001;   // half a second at 48 kHz and one frame: odd sizes of mono audio

/** A sine a little under full scale, `bytes` per sample, little- or big-endian, integer or float. */
juce::MemoryBlock samples (int channels, int bytesPerSample, bool bigEndian, bool isFloat)
{
    return bytes ([=] (juce::MemoryOutputStream& o)
    {
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const double v = 0.5 * std::sin (0.01 * i + c);
                if (isFloat)
                {
                    o.writeFloat ((float) v);
                    continue;
                }
                const auto n = (int64_t) std::lround (v * (double) (1LL << (8 * bytesPerSample - 1)));
                for (int k = 0; k < bytesPerSample; ++k)
                    o.writeByte ((char) (n >> (8 * (bigEndian ? bytesPerSample - 1 - k : k))));
            }
    });
}

/** A WAV format chunk; tag 1 PCM, 3 float, 0xfffe extensible (with the given sub-format's first byte). */
juce::MemoryBlock format (int tag, int channels, int bits, int subFormat = 1)
{
    return bytes ([=] (juce::MemoryOutputStream& o)
    {
        o.writeShort ((short) tag);
        o.writeShort ((short) channels);
        o.writeInt (48000);
        o.writeInt (48000 * channels * bits / 8);
        o.writeShort ((short) (channels * bits / 8));
        o.writeShort ((short) bits);
        if (tag != 0xfffe)
            return;
        o.writeShort (22);
        o.writeShort ((short) bits);
        o.writeInt (channels == 2 ? 3 : 4);   // front left and right, or front centre
        const uint8_t guid[] { (uint8_t) subFormat, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        o.write (guid, sizeof (guid));
    });
}

juce::MemoryBlock text (const char* t)
{
    return juce::MemoryBlock (t, std::strlen (t));
}

/** An AIFF COMM chunk at 48 kHz; with a compression type (AIFC) when one is given. */
juce::MemoryBlock comm (int channels, int bits, const char* compression = nullptr)
{
    return bytes ([=] (juce::MemoryOutputStream& o)
    {
        o.writeShortBigEndian ((short) channels);
        o.writeIntBigEndian (frames);
        o.writeShortBigEndian ((short) bits);
        const uint8_t rate48k[10] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        o.write (rate48k, sizeof (rate48k));
        if (compression == nullptr)
            return;
        o.write (compression, 4);
        o.write ("\x0enot compressed\0", 16);   // a Pascal string padded to an even size
    });
}

juce::MemoryBlock ssnd (int channels, int bits)
{
    return bytes ([=] (juce::MemoryOutputStream& o)
    {
        o.writeIntBigEndian (0);
        o.writeIntBigEndian (0);
        o << samples (channels, bits / 8, true, false);
    });
}

/** One marker at frame 100 named "A". */
juce::MemoryBlock marker()
{
    return bytes ([] (juce::MemoryOutputStream& o)
    {
        o.writeShortBigEndian (1);
        o.writeShortBigEndian (1);
        o.writeIntBigEndian (100);
        o.write ("\x01" "A", 2);
    });
}

TEST (RecorderFiles, EachComesOutWithTheFramesOtherReadersFind)
{
    const auto pcm16 = samples (2, 2, false, false);
    const auto pcm24mono = samples (1, 3, false, false);
    const auto float32 = samples (2, 4, false, true);
    const auto fact = bytes ([] (juce::MemoryOutputStream& o) { o.writeInt (frames); });
    const auto info = text ("INFOISFT\x05\0\0\0rec\0\0\0");   // a list of one text, its odd size padded
    struct Case
    {
        const char* name;
        bool aiff;
        std::vector<Chunk> chunks;
        bool ffprobeRefuses = false;
    };
    const std::vector<Case> cases {
        // Empty metadata before the audio: the tool wrote an empty file for each and said it was done.
        { "empty iXML.wav", false, { { "fmt ", format (1, 2, 16) }, { "iXML", {} }, { "data", pcm16 } } },
        { "empty bext.wav", false, { { "fmt ", format (1, 2, 16) }, { "bext", {} }, { "data", pcm16 } } },
        { "empty cue.wav", false, { { "fmt ", format (1, 2, 16) }, { "cue ", {} }, { "data", pcm16 } } },
        { "empty smpl.wav", false, { { "fmt ", format (1, 2, 16) }, { "smpl", {} }, { "data", pcm16 } } },
        { "empty unknown.wav", false, { { "fmt ", format (1, 2, 16) }, { "zzzz", {} }, { "data", pcm16 } } },
        { "empty padding.wav", false, { { "JUNK", {} }, { "fmt ", format (1, 2, 16) }, { "PAD ", {} }, { "data", pcm16 } } },
        // A list without the type RIFF asks of it: sox reads the file, ffprobe refuses it.
        { "empty LIST.wav", false, { { "fmt ", format (1, 2, 16) }, { "LIST", {} }, { "data", pcm16 } }, true },
        // Odd sizes with their pad byte, before and after the audio, and empty chunks after it.
        { "odd chunks.wav", false, { { "fmt ", format (1, 2, 16) }, { "ID3 ", text ("abc") }, { "LIST", info },
                                     { "data", pcm16 }, { "zzzz", {} }, { "iXML", text ("<BWFXML/>") } } },
        { "broadcast.wav", false, { { "bext", juce::MemoryBlock (602, true) }, { "fmt ", format (1, 2, 16) },
                                    { "iXML", text ("<BWFXML><SPEED/></BWFXML>") }, { "data", pcm16 } } },
        { "extensible float.wav", false, { { "fmt ", format (0xfffe, 2, 32, 3) }, { "fact", fact }, { "data", float32 } } },
        { "float with fact.wav", false, { { "fmt ", format (3, 2, 32) }, { "fact", fact }, { "data", float32 }, { "LIST", info } } },
        { "extensible 24-bit mono.wav", false, { { "fmt ", format (0xfffe, 1, 24) }, { "data", pcm24mono }, { "LIST", info } } },
        { "plain.aif", true, { { "COMM", comm (2, 16) }, { "SSND", ssnd (2, 16) } } },
        { "markers.aif", true, { { "COMM", comm (2, 16) }, { "MARK", marker() }, { "ANNO", {} }, { "SSND", ssnd (2, 16) } } },
        { "markers after.aif", true, { { "COMM", comm (1, 24) }, { "SSND", ssnd (1, 24) }, { "MARK", marker() }, { "NAME", text ("odd") } } },
    };
    Folder dir;
    for (const auto& c : cases)
    {
        const auto in = dir / c.name;
        const auto file = container (c.aiff, c.chunks);
        ASSERT_TRUE (in.replaceWithData (file.getData(), file.getSize()));
        ASSERT_EQ (frames, soxFrames (in)) << c.name << ": sox";
        EXPECT_EQ (c.ffprobeRefuses ? -1 : frames, ffprobeFrames (in)) << c.name << ": ffprobe";

        const auto out = dir / (juce::String ("out ") + c.name).toRawUTF8();
        const auto run = runTool ({ c.name, out.getFileName() }, dir.dir);
        ASSERT_EQ (0, run.code) << c.name << ": " << run.out;
        EXPECT_EQ (frames, soxFrames (out)) << c.name << ": " << run.out;
        EXPECT_EQ (frames, ffprobeFrames (out)) << c.name;
        EXPECT_EQ (frames, load (out).audio.getNumSamples()) << c.name;
    }
}

} // namespace
