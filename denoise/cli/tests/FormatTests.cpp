// Every format in and out, each read back by an independent reader (ffmpeg, ffprobe).
#include "TestSupport.h"

#include <cmath>

namespace
{
using namespace tooltest;

juce::String probe (const juce::File& file, const char* entry)
{
    // csv=p=0 leaves out the section name, so the answer is just the values, such as "44100,2,24".
    // ffprobe prints them in its own order of fields, whatever the order asked for.
    return shell ("ffprobe -v error -select_streams a:0 -show_entries stream=" + juce::String (entry) + " -of csv=p=0 "
                      + file.getFullPathName().quoted ('\''),
                  file.getParentDirectory())
        .out.trim();
}

/** A second of a tone in noise, stereo at 44.1 kHz, 24 bits, and the same sound in every readable format. */
struct Sources
{
    Folder dir;

    /** Made once for the tests of this file. */
    static Sources& shared()
    {
        // Built on the first call, so a failed conversion is charged to whichever test comes
        // first. The tests here all write into this one folder.
        static Sources sources;
        return sources;
    }

    Sources()
    {
        auto s = noise (2, 44100, 44100.0, 11u, 0.02);
        // The tone: 0.0627 radians a sample is 0.0627 * 44100 / 2 pi, about 440 Hz.
        for (int i = 0; i < s.audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                s.audio.addSample (ch, i, 0.2f * (float) std::sin (0.0627 * i));
        save (dir / "src.wav", s);
        const char* conversions[] {
            "ffmpeg -v error -i src.wav -c:a pcm_s24le extensible.wav",
            "ffmpeg -v error -i src.wav -c:a pcm_s24le -rf64 always rf64.wav",
            "ffmpeg -v error -i src.wav -c:a pcm_s24be aiff24.aiff",
            "ffmpeg -v error -i src.wav -c:a flac flac24.flac",
            "ffmpeg -v error -i src.wav -c:a pcm_s16le plain16.wav",
            "ffmpeg -v error -i src.wav -c:a flac -sample_fmt s16 flac16.flac",
            "ffmpeg -v error -i src.wav -c:a libvorbis vorbis.ogg",
            "ffmpeg -v error -i src.wav -c:a libmp3lame -b:a 192k lame.mp3",
        };
        // EXPECT and not ASSERT, as a fatal assertion returns and cannot be used in a constructor.
        for (const auto* c : conversions)
            EXPECT_EQ (0, shell (c, dir.dir).code) << c;
    }
};

// The same samples in any lossless container give the very same output; lossy inputs are read whole.
TEST (Formats, EveryReadableFormatIsDenoised)
{
    auto& dir = Sources::shared().dir;
    // The format tag lies at byte 20, after 12 bytes of RIFF header and 8 of the chunk's own;
    // 0xfffe is stored low byte first. Without this check the file might be plain PCM and add
    // nothing to the test.
    ASSERT_EQ (juce::String ("feff"), shell ("xxd -p -s 20 -l 2 extensible.wav", dir.dir).out.trim());   // WAVE_FORMAT_EXTENSIBLE
    ASSERT_EQ (0, tool ({ "src.wav", "out-src.wav" }, dir.dir).code);
    ASSERT_EQ (0, tool ({ "plain16.wav", "out-plain16.wav" }, dir.dir).code);
    // The output's depth follows the input's, so the 24-bit files are compared with out-src.wav
    // and the 16-bit FLAC with out-plain16.wav.
    for (const auto* same24 : { "extensible.wav", "rf64.wav", "aiff24.aiff", "flac24.flac" })
    {
        const auto run = tool ({ same24, "out.wav" }, dir.dir);
        ASSERT_EQ (0, run.code) << same24 << ": " << run.out;
        EXPECT_TRUE (contents (dir / "out.wav") == contents (dir / "out-src.wav")) << same24;
    }
    ASSERT_EQ (0, tool ({ "flac16.flac", "out.wav" }, dir.dir).code);
    EXPECT_TRUE (contents (dir / "out.wav") == contents (dir / "out-plain16.wav"));

    for (const auto* lossy : { "vorbis.ogg", "lame.mp3" })
    {
        const auto run = tool ({ lossy, "out.wav" }, dir.dir);
        ASSERT_EQ (0, run.code) << lossy << ": " << run.out;
        // The codecs may pad the ends, so the length has 2400 frames of room, a little over two
        // MP3 frames of 1152. The output is expected at 24 bits.
        EXPECT_NEAR (44100.0, (double) ffprobeFrames (dir / "out.wav"), 2400.0) << lossy;
        EXPECT_EQ (juce::String ("44100,2,24"), probe (dir / "out.wav", "sample_rate,channels,bits_per_sample")) << lossy;
    }
}

// FLAC out keeps the input's depth (16 or 24 bits) and holds exactly the samples the WAV output holds.
TEST (Formats, FlacOutputKeepsTheDepthAndTheSamples)
{
    auto& dir = Sources::shared().dir;
    // Made anew, though other tests write it too, so that this test can run alone or in any order.
    ASSERT_EQ (0, tool ({ "src.wav", "out-src.wav" }, dir.dir).code);
    ASSERT_EQ (0, tool ({ "flac24.flac", "out24.flac" }, dir.dir).code);
    ASSERT_EQ (0, tool ({ "plain16.wav", "out16.flac" }, dir.dir).code);
    EXPECT_EQ (juce::String ("flac,44100,2,24"), probe (dir / "out24.flac", "codec_name,sample_rate,channels,bits_per_raw_sample"));
    EXPECT_EQ (juce::String ("flac,44100,2,16"), probe (dir / "out16.flac", "codec_name,sample_rate,channels,bits_per_raw_sample"));
    EXPECT_EQ (44100, ffprobeFrames (dir / "out24.flac"));

    ASSERT_EQ (0, shell ("ffmpeg -v error -i out24.flac -c:a pcm_s24le decoded.wav", dir.dir).code);
    const auto decoded = load (dir / "decoded.wav"), expected = load (dir / "out-src.wav");
    ASSERT_EQ (expected.audio.getNumSamples(), decoded.audio.getNumSamples());
    // ASSERT ends at the first difference; up to 88200 failures would say no more.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.audio.getNumSamples(); ++i)
            ASSERT_EQ (expected.audio.getSample (ch, i), decoded.audio.getSample (ch, i)) << ch << " " << i;

    // Status 1, not 2: parseOptions takes --float with any output, and the refusal comes later,
    // without the usage text.
    const auto floatFlac = tool ({ "src.wav", "f.flac", "--float" }, dir.dir);
    EXPECT_EQ (1, floatFlac.code);
    EXPECT_EQ (juce::String ("denoise: --float needs a WAV output\n"), floatFlac.out);
}

// ffmpeg ... -f wav - | denoise - - | ...: the same file as from and to named files.
TEST (Formats, PipesCarryWav)
{
    auto& dir = Sources::shared().dir;
    ASSERT_EQ (0, tool ({ "src.wav", "out-src.wav" }, dir.dir).code);
    // `cat` makes the tool's output a pipe too, where a plain redirection would give it a file it
    // could seek in. On the input side ffmpeg cannot go back to fill in the sizes in the WAV
    // header.
    const auto run = shell ("ffmpeg -v error -i flac24.flac -c:a pcm_s24le -f wav - | \"$TOOL\" - - | cat > piped.wav", dir.dir);
    ASSERT_EQ (0, run.code) << run.out;
    EXPECT_TRUE (run.out.startsWith ("denoise: 1.00 s stereo at 44100 Hz")) << run.out;
    EXPECT_TRUE (contents (dir / "piped.wav") == contents (dir / "out-src.wav"));
    // FLAC on the pipe, once from a finished file and once as ffmpeg streams it, unable to go back
    // and complete the header. The output is deleted before each run, so the second cannot pass on
    // the first one's file.
    for (const auto* way : { "cat flac24.flac | \"$TOOL\" - piped.flac",
                             "ffmpeg -v error -i src.wav -c:a flac -f flac - | \"$TOOL\" - piped.flac" })
    {
        (dir / "piped.flac").deleteFile();
        const auto flacIn = shell (way, dir.dir);
        ASSERT_EQ (0, flacIn.code) << way << ": " << flacIn.out;
        EXPECT_EQ (44100, ffprobeFrames (dir / "piped.flac")) << way;
    }
}

} // namespace
