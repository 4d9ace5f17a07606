#include "AudioFiles.h"
#include "Demo.h"
#include "WavWriter.h"
#include "FormatChunksOnly.h"
#include "ReductionTally.h"
#include "Render.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
using namespace tooltest;


TEST (DenoiseLiteTool, AClickStaysAtItsSampleAndTheLengthIsKept)
{
    struct Case
    {
        int channels, length, click, block;
        const char* extra;
    };
    const Case cases[] {
        { 2, 48000, 30000, 512, "" },
        { 1, 48000, 12345, 512, "" },
        { 2, 37777, 20001, 100, "" },          // a length that is no multiple of the block
        { 2, 48000, 25000, 512, "--bypass" },
    };
    for (const auto& c : cases)
    {
        Folder dir;
        auto in = noise (c.channels, c.length, 48000.0, 11u, 0.001);
        for (int ch = 0; ch < c.channels; ++ch)
            in.audio.setSample (ch, c.click, 0.9f);
        save (dir / "in.wav", in);

        juce::StringArray args { "in.wav", "out.wav", "--block", juce::String (c.block) };
        if (*c.extra)
            args.add (c.extra);
        const auto run = tool (args, dir.dir);
        ASSERT_EQ (0, run.code) << run.out;
        EXPECT_TRUE (run.out.contains ("real time")) << run.out;

        const auto out = load (dir / "out.wav");
        EXPECT_EQ (c.channels, out.audio.getNumChannels());
        EXPECT_EQ (c.length, out.audio.getNumSamples());
        EXPECT_EQ (48000.0, out.sampleRate);
        EXPECT_EQ (24, out.bitsPerSample);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (c.click, loudest (out.audio, ch)) << "channel " << ch << " " << c.extra;
    }
}

// The tool reads and writes a few thousand samples at a time; what it writes is the render of the whole
// sound at once, bit for bit, with the same reported reduction.
TEST (DenoiseLiteTool, StreamedFileIsTheRenderOfTheWholeSound)
{
    Folder dir;
    auto in = noise (2, 100000, 48000.0, 21u, 0.01);
    for (int i = 40000; i < 60000; ++i)
        in.audio.addSample (0, i, 0.3f * (float) std::sin (0.05 * i));
    in.bitsPerSample = 32;
    save (dir / "in.wav", in);

    const auto run = tool ({ "in.wav", "out.wav", "--float", "--block", "300" }, dir.dir);
    ASSERT_EQ (0, run.code) << run.out;

    denoise::RenderSettings settings;
    settings.block = 300;
    denoise::RenderSummary summary;
    const auto whole = denoise::render (load (dir / "in.wav").audio, 48000.0, settings, summary);
    const auto streamed = load (dir / "out.wav");
    ASSERT_EQ (whole.getNumSamples(), streamed.audio.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (whole.getReadPointer (ch), streamed.audio.getReadPointer (ch),
                                   sizeof (float) * (size_t) whole.getNumSamples())) << "channel " << ch;
    ASSERT_TRUE (summary.hasReduction);
    EXPECT_TRUE (run.out.contains (juce::String::formatted ("reduction mean %.1f dB, largest %.1f dB",
                                                            summary.meanReduction, summary.maxReduction))) << run.out;
}

TEST (DenoiseLiteTool, BypassReturnsTheInputExactly)
{
    Folder dir;
    const auto in = noise (2, 20000, 44100.0, 3u, 0.1);
    save (dir / "in.wav", in);
    ASSERT_EQ (0, tool ({ "in.wav", "out.wav", "--bypass", "--float" }, dir.dir).code);
    const auto a = load (dir / "in.wav");
    const auto b = load (dir / "out.wav");
    EXPECT_EQ (32, b.bitsPerSample);
    ASSERT_EQ (a.audio.getNumSamples(), b.audio.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.audio.getNumSamples(); ++i)
            ASSERT_EQ (a.audio.getSample (ch, i), b.audio.getSample (ch, i)) << ch << " " << i;
}

TEST (DenoiseLiteTool, AiffInAiffOut)
{
    Folder dir;
    auto in = noise (1, 9000, 48000.0, 4u);
    in.aiff = true;
    in.bitsPerSample = 16;
    save (dir / "in.aiff", in);
    const auto run = tool ({ "in.aiff", "out.aif" }, dir.dir);
    ASSERT_EQ (0, run.code) << run.out;
    const auto out = load (dir / "out.aif");
    EXPECT_TRUE (out.aiff);
    EXPECT_EQ (16, out.bitsPerSample);
    EXPECT_EQ (1, out.audio.getNumChannels());
    EXPECT_EQ (9000, out.audio.getNumSamples());
}

TEST (DenoiseLiteTool, FailuresLeaveNoFileAndKeepAnExistingOne)
{
    Folder dir;
    save (dir / "in.wav", noise (2, 4800, 48000.0, 5u));
    save (dir / "keep.wav", noise (2, 1000, 48000.0, 6u));
    {
        // The tool's writer writes mono and stereo only: four channels through JUCE's.
        const auto four = noise (4, 1000, 48000.0, 7u);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            (dir / "four.wav").createOutputStream().release(), 48000.0, 4u, 16, {}, 0));
        ASSERT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (four.audio, 0, 1000));
    }
    (dir / "text.wav").replaceWithText ("this is not audio");
    (dir / "locked").createDirectory();
    ASSERT_TRUE ((dir / "in.wav").createSymbolicLink (dir / "link.wav", true));
    const auto keepBefore = (dir / "keep.wav").loadFileAsString();
    const auto inBefore = (dir / "in.wav").loadFileAsString();
    const auto namesBefore = dir.names();

    struct Case
    {
        juce::StringArray args;
        const char* says;
        int code;
        const char* stdinFrom = "/dev/null";
    };
    const std::vector<Case> cases {
        { { "missing.wav", "keep.wav" }, "cannot find", 1 },
        // An extension that names another format: the tool wrote WAV bytes under it.
        { { "in.wav", "keep.flac" }, "the output name \"keep.flac\" asks for FLAC, which this tool does not write; "
                                     "name it .wav, .aif or .aiff", 2 },
        { { "in.wav", "out.MP3" }, "asks for MP3", 2 },
        { { "--demo", "demo.ogg" }, "asks for Ogg", 2 },
        // Standard input that holds no sound; "-" as output never makes a file named "-".
        { { "-", "keep.wav" }, "standard input is a device; give a WAV or AIFF file, or pipe one in", 1 },
        { { "-", "-" }, "standard input is not a WAV or AIFF file this tool can read", 1, "text.wav" },
        { { "/dev/zero", "keep.wav" }, "\"/dev/zero\" is a device; give a WAV or AIFF file, or pipe one in", 1 },
        { { "locked", "keep.wav" }, "is a folder", 1 },
        // Values joined to their option.
        { { "in.wav", "keep.wav", "--reduction=41" }, "--reduction needs a number of dB from 0 to 40", 2 },
        { { "in.wav", "keep.wav", "--block=" }, "--block needs a whole number", 2 },
        { { "in.wav", "keep.wav", "--bypass=yes" }, "--bypass takes no value", 2 },
        { { "text.wav", "keep.wav" }, "not a WAV or AIFF", 1 },
        { { "four.wav", "keep.wav" }, "channels", 1 },
        { { "in.wav", "in.wav" }, "must not be the input", 1 },
        { { "in.wav", "./in.wav" }, "must not be the input", 1 },
        { { "in.wav", "link.wav" }, "must not be the input", 1 },
        { { "in.wav", "nowhere/out.wav" }, "does not exist", 1 },
        { { "in.wav", "locked/out.wav" }, "cannot write", 1 },
        { { "in.wav", "keep.wav", "--reduction", "41" }, "--reduction", 2 },
        { { "in.wav", "keep.wav", "--sensitivity", "loud" }, "--sensitivity", 2 },
        { { "in.wav", "keep.wav", "--block", "0" }, "--block", 2 },
        { { "in.wav", "keep.wav", "--wet" }, "unknown option", 2 },
        { { "in.wav" }, "expected an input and an output", 2 },
        { { "in.wav", "locked" }, "is a folder", 1 },
        { { "in.wav", "/proc/denoise-lite-test.wav" }, "cannot write", 1 },   // unwritable even for root
    };
    chmod ((dir / "locked").getFullPathName().toRawUTF8(), 0555);
    const bool root = geteuid() == 0;   // root may write anywhere; that case then succeeds
    for (const auto& c : cases)
    {
        if (root && c.args[1] == "locked/out.wav")
            continue;
        ChildSetup setup;
        setup.stdinPath = c.stdinFrom;
        const auto run = runTool (c.args, dir.dir, setup);
        EXPECT_EQ (c.code, run.code) << c.args.joinIntoString (" ") << ": " << run.out;
        EXPECT_TRUE (run.out.startsWith ("denoise-lite: ")) << run.out;
        EXPECT_TRUE (run.out.contains (c.says)) << c.args.joinIntoString (" ") << ": " << run.out;
        EXPECT_EQ (namesBefore, dir.names()) << c.args.joinIntoString (" ");
        EXPECT_EQ (0, (dir / "locked").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"));
        EXPECT_EQ (keepBefore, (dir / "keep.wav").loadFileAsString());
        EXPECT_EQ (inBefore, (dir / "in.wav").loadFileAsString());
    }
}

TEST (DenoiseLiteTool, DemoIsTheBellsInHissAndDenoisesDown)
{
    Folder dir;
    auto run = tool ({ "--demo", "demo-noisy.wav" }, dir.dir);
    ASSERT_EQ (0, run.code) << run.out;
    const auto noisy = load (dir / "demo-noisy.wav");
    EXPECT_EQ (2, noisy.audio.getNumChannels());
    EXPECT_EQ (12 * 48000, noisy.audio.getNumSamples());

    run = tool ({ "demo-noisy.wav", "demo-denoised.wav" }, dir.dir);
    ASSERT_EQ (0, run.code) << run.out;
    EXPECT_TRUE (run.out.contains ("12.00 s stereo at 48000 Hz")) << run.out;
    EXPECT_TRUE (run.out.contains ("reduction mean")) << run.out;
    const auto clean = load (dir / "demo-denoised.wav");
    ASSERT_EQ (noisy.audio.getNumSamples(), clean.audio.getNumSamples());

    // The first two seconds are hiss alone: after warm-up it comes down by about the reduction (12 dB).
    const int from = 48000, count = 48000;
    const double before = noisy.audio.getRMSLevel (0, from, count);
    const double after = clean.audio.getRMSLevel (0, from, count);
    EXPECT_LT (20 * std::log10 (after / before), -6.0) << before << " -> " << after;
}

TEST (Demo, IsDeterministicWithHissAtMinus40DbRms)
{
    const auto a = denoise::bellsInHiss (48000.0);
    const auto b = denoise::bellsInHiss (48000.0);
    ASSERT_EQ (2, a.getNumChannels());
    ASSERT_EQ (576000, a.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * 576000));

    // The first two seconds hold only hiss; the hiss is -40 dB RMS over the whole buffer, so its opening
    // stretch measures close to that, and the two channels differ.
    for (int ch = 0; ch < 2; ++ch)
    {
        const double db = 20 * std::log10 (a.getRMSLevel (ch, 0, 96000));
        EXPECT_NEAR (-40.0, db, 1.5) << ch;
    }
    EXPECT_NE (a.getSample (0, 100), a.getSample (1, 100));

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    denoise::addHiss (silence, -40.0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (-40.0, 20 * std::log10 (silence.getRMSLevel (ch, 0, 48000)), 1e-3);
    // The bells: the loudest moment lies after the two seconds of hiss.
    EXPECT_GT (loudest (a, 0), 96000);
}

TEST (SoundFiles, MetadataIsPassedOverUnreadAndTheAudioReadsExactly)
{
    const auto text = bytes ([] (juce::MemoryOutputStream& o) { o.write ("INFOINAM\4\0\0\0bell", 16); });
    const auto cue = bytes ([] (juce::MemoryOutputStream& o) { o.writeInt (1000000); });
    struct Case
    {
        const char* name;
        bool aiff;
        std::vector<Chunk> chunks;
    };
    const std::vector<Case> cases {
        { "plain.wav", false, { { "fmt ", wavFormat (1) }, { "data", wavSamples() } } },
        { "tagged.wav", false, { { "fmt ", wavFormat (1) }, { "LIST", text }, { "cue ", cue }, { "data", wavSamples() } } },
        // JUCE's reader never returned from a list of labels that claims more bytes than the file has.
        { "labels past the end.wav", false, { { "fmt ", wavFormat (1) }, { "data", wavSamples() }, { "LIST", juce::MemoryBlock ("adtl", 4), 1000 } } },
        { "plain.aif", true, { { "COMM", aiffFormat() }, { "SSND", aiffSamples() } } },
        // Seconds each in JUCE's reader: 65535 markers and comments claimed in two bytes, again and again.
        { "markers.aif", true, { { "COMM", aiffFormat() }, { "MARK", mostEntries() }, { "COMT", mostEntries() }, { "MARK", mostEntries() },
                                 { "INST", mostEntries() }, { "SSND", aiffSamples() } } },
    };
    Folder dir;
    for (const auto& c : cases)
    {
        const auto file = dir / c.name;
        ASSERT_TRUE (file.replaceWithData (container (c.aiff, c.chunks).getData(), container (c.aiff, c.chunks).getSize()));
        denoise::Sound sound;
        juce::String error;
        ASSERT_TRUE (denoise::readSound (file, sound, error)) << c.name << ": " << error;
        EXPECT_EQ (c.aiff, sound.aiff) << c.name;
        EXPECT_EQ (48000.0, sound.sampleRate) << c.name;
        ASSERT_EQ (1, sound.audio.getNumChannels()) << c.name;
        ASSERT_EQ (4, sound.audio.getNumSamples()) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (fourSamples[i] / 32768.0f, sound.audio.getSample (0, i)) << c.name << " sample " << i;
    }
}

TEST (SoundFiles, AClaimOfMoreAudioThanTheFileHoldsReadsAsTheAudioItHolds)
{
    auto claimsMore = aiffFormat();
    static_cast<uint8_t*> (claimsMore.getData())[2] = 0x7f;   // frames, bytes 2 ... 5: 4 becomes 2^31 - 2^24 + 4
    struct Case
    {
        const char* name;
        bool aiff;
        std::vector<Chunk> chunks;
        int samples;
    };
    const std::vector<Case> cases {
        // The tool wrote gigabytes of made-up silence for these few bytes.
        { "cut short.wav", false, { { "fmt ", wavFormat (1) }, { "data", wavSamples(), 0x7ffffff0 } }, 4 },
        { "cut short.aif", true, { { "COMM", claimsMore }, { "SSND", aiffSamples(), 0x7ffffff0 } }, 4 },
    };
    Folder dir;
    for (const auto& c : cases)
    {
        const auto bytes = container (c.aiff, c.chunks);
        ASSERT_TRUE ((dir / c.name).replaceWithData (bytes.getData(), bytes.getSize()));
        denoise::Sound sound;
        juce::String error;
        ASSERT_TRUE (denoise::readSound (dir / c.name, sound, error)) << c.name << ": " << error;
        ASSERT_EQ (c.samples, sound.audio.getNumSamples()) << c.name;
        for (int i = 0; i < c.samples; ++i)
            EXPECT_EQ (fourSamples[i] / 32768.0f, sound.audio.getSample (0, i)) << c.name << " sample " << i;
    }
}

TEST (SoundFiles, FloatWavReadsEveryValueAsStoredFromAnyStart)
{
    const auto floatFormat = [] (int channels)
    {
        return bytes ([=] (juce::MemoryOutputStream& o)
        {
            o.writeShort (3);
            o.writeShort ((short) channels);
            o.writeInt (48000);
            o.writeInt (48000 * 4 * channels);
            o.writeShort ((short) (4 * channels));
            o.writeShort (32);
        });
    };
    const float special[] { std::nanf (""), -std::numeric_limits<float>::infinity(), 1e-42f, -0.0f, 2.5f };
    const int frames = 37;
    const auto value = [&] (int frame, int channel)
    { return frame < 5 && channel == 0 ? special[frame] : (float) (frame * 0.01 - channel * 0.3); };
    const auto samples = [&] (int channels)
    {
        return bytes ([&] (juce::MemoryOutputStream& o)
        {
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    o.writeFloat (value (i, c));
        });
    };
    struct Case
    {
        const char* name;
        int channels;
        bool trailingChunk, claimsMore;
    };
    const Case cases[] { { "mono", 1, false, false }, { "stereo", 2, false, false },
                         { "stereo, a chunk after the audio", 2, true, false }, { "stereo, cut short", 2, false, true } };
    for (const auto& c : cases)
    {
        std::vector<Chunk> chunks { { "fmt ", floatFormat (c.channels) },
                                    { "data", samples (c.channels), c.claimsMore ? 0x7ffffff0 : -1 } };
        if (c.trailingChunk)
            chunks.push_back ({ "LIST", bytes ([] (juce::MemoryOutputStream& o) { o.write ("INFOINAM\4\0\0\0bell", 16); }) });
        denoise::SoundFileReader reader;
        juce::String error;
        ASSERT_TRUE (reader.open (std::make_unique<juce::MemoryInputStream> (container (false, chunks), true), c.name, error))
            << c.name << ": " << error;
        ASSERT_EQ (frames, reader.format().length) << c.name;
        ASSERT_EQ (32, reader.format().bitsPerSample) << c.name;
        // Whole, in pieces, across the end and past it: whatever lies beyond the audio reads as silence.
        for (const auto [start, count] : { std::pair { 0, frames }, { 10, 7 }, { 30, 20 }, { 50, 3 } })
        {
            juce::AudioBuffer<float> into (c.channels, count);
            for (int ch = 0; ch < c.channels; ++ch)
                std::fill (into.getWritePointer (ch), into.getWritePointer (ch) + count, 9.0f);
            ASSERT_TRUE (reader.read (into, start, count)) << c.name;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < count; ++i)
                {
                    const float want = start + i < frames ? value (start + i, ch) : 0.0f;
                    const float got = into.getSample (ch, i);
                    EXPECT_EQ (0, std::memcmp (&want, &got, sizeof want))
                        << c.name << " channel " << ch << " frame " << start + i << ": " << got << " for " << want;
                }
        }
    }
}

TEST (SoundFiles, AHiddenChunkTypeReadsAsPaddingHoweverItIsReached)
{
    // An empty COMM chunk, then markers: JUCE's AIFF reader reads the COMM fields past its end, over the
    // markers' header, then steps back to the chunk's end and reads the next type there.
    const auto file = container (true, { { "COMM", {}, 0 }, { "MARK", mostEntries() }, { "SSND", aiffSamples() } });
    denoise::FormatChunksOnly stream (std::make_unique<juce::MemoryInputStream> (file, true));
    const auto readAt = [&stream] (int at, int count)
    {
        std::string got ((size_t) count, '\0');
        EXPECT_TRUE (stream.setPosition (at));
        for (int i = 0; i < count; i += 2)   // in pieces, as a reader of 16-bit fields does
            EXPECT_EQ (2, stream.read (&got[(size_t) i], 2));
        return got.substr (0, 4);
    };
    EXPECT_EQ ("JUNK", readAt (20, 18));
    EXPECT_EQ ("JUNK", readAt (20, 4));
    EXPECT_EQ ("COMM", readAt (12, 4));
    stream.showAll();
    EXPECT_EQ ("MARK", readAt (20, 4));
}

TEST (SoundFiles, FormatsTheToolCannotReadAreRefusedWithAReason)
{
    // 200 format chunks of 32767 channels: JUCE's reader lays each out in time that grows with the square
    // of the count (seconds for the file), before the count is refused.
    std::vector<Chunk> chunks (200, Chunk { "fmt ", wavFormat (32767, true) });
    chunks.push_back ({ "data", wavSamples() });
    auto noBits = aiffFormat();
    static_cast<char*> (noBits.getData())[7] = 0;
    auto hugeBits = aiffFormat();
    static_cast<char*> (hugeBits.getData())[6] = (char) 0xff;
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        const char* says;
    };
    const std::vector<Case> cases {
        { "wide.wav", container (false, chunks), "has 32767 channels; only mono and stereo are supported" },
        { "six.wav", container (false, { { "fmt ", wavFormat (6, true) }, { "data", wavSamples() } }), "has 6 channels" },
        { "three.wav", container (false, { { "fmt ", wavFormat (3) }, { "data", wavSamples() } }), "has 3 channels" },
        // JUCE's reader divided by the size of a frame of 0-bit samples, and never ended on frames larger
        // than its buffer (a sample size beyond 46080 bits).
        { "no bits.aif", container (true, { { "COMM", noBits } }), "has 0-bit samples" },
        { "huge bits.aif", container (true, { { "COMM", hugeBits } }), "-bit samples; only 8, 16, 24 and 32 bits are supported" },
        // Without an audio chunk JUCE's reader took the file's first bytes for the claimed audio; other
        // readers refuse such a file, and so does the tool now.
        { "no audio.aif", container (true, { { "COMM", aiffFormat() } }), "has no audio chunk" },
        { "no audio.wav", container (false, { { "fmt ", wavFormat (1) } }), "has no audio chunk" },
        // JUCE's reader takes the frame size from the format chunk it has seen, none yet: no audio at all.
        { "format after audio.wav", container (false, { { "data", wavSamples() }, { "fmt ", wavFormat (1) } }), "order" },
    };
    Folder dir;
    for (const auto& c : cases)
    {
        ASSERT_TRUE ((dir / c.name).replaceWithData (c.file.getData(), c.file.getSize()));
        denoise::Sound sound;
        juce::String error;
        EXPECT_FALSE (denoise::readSound (dir / c.name, sound, error)) << c.name;
        EXPECT_TRUE (error.startsWith (c.name) && error.contains (c.says)) << error;
    }
}

TEST (Render, StaysAlignedAtAnyBlockSizeAndSampleRate)
{
    struct Case
    {
        double rate;
        int block;
    };
    const Case cases[] { { 48000, 1 }, { 48000, 64 }, { 48000, 127 }, { 48000, 4096 }, { 48000, 20000 },
                         { 44100, 512 }, { 96000, 512 }, { 192000, 333 } };
    for (const auto& c : cases)
    {
        denoise::Sound in = noise (2, 30000, c.rate, 9u, 0.0005);
        in.audio.setSample (0, 17000, 0.8f);
        in.audio.setSample (1, 17000, -0.8f);
        denoise::RenderSettings settings;
        settings.block = c.block;
        denoise::RenderSummary summary;
        const auto out = denoise::render (in.audio, c.rate, settings, summary);
        ASSERT_EQ (30000, out.getNumSamples());
        EXPECT_GT (summary.latency, 0) << c.rate;
        EXPECT_EQ (17000, loudest (out, 0)) << c.rate << " Hz, block " << c.block;
        EXPECT_EQ (17000, loudest (out, 1)) << c.rate << " Hz, block " << c.block;
    }
}

// At 1 kHz in 65536-sample blocks the samples owed a look grow by 65503 a block: an int wrapped after about
// 2.2e9 samples (about 25 days of sound) and the reduction was never looked at again.
TEST (Render, TheReductionIsStillLookedAtAfterBillionsOfSamplesInLongBlocks)
{
    denoise::ReductionTally tally (nullptr, 1000.0);
    for (int64_t done = 0; done < 3000000000LL; done += 65536)
    {
        ASSERT_TRUE (tally.looksAfter (65536)) << done;
        tally.advance (65536);
    }
}

} // namespace
