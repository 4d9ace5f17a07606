// The tool from a shell: pipes and standard streams, option spellings, the version, the progress line.
#include "TestSupport.h"

namespace
{
using namespace tooltest;

// Whichever way the sound comes in and goes out, the output is the same file, and no file named "-" is made.
TEST (CommandLine, PipesAndStandardStreamsGiveTheSameFileAsFiles)
{
    Folder dir;
    save (dir / "in.wav", noise (2, 30001, 48000.0, 8u));
    ASSERT_EQ (0, tool ({ "in.wav", "reference.wav" }, dir.dir).code);
    const auto reference = contents (dir / "reference.wav");
    ASSERT_EQ (0, shell ("mkfifo fifo", dir.dir).code);

    const char* ways[] {
        "cat in.wav | \"$TOOL\" - out.wav",
        "\"$TOOL\" - out.wav < in.wav",
        "cat in.wav | \"$TOOL\" /dev/stdin out.wav",
        "cat in.wav > fifo & \"$TOOL\" fifo out.wav",
        "\"$TOOL\" in.wav - > out.wav",
        "\"$TOOL\" in.wav - | cat > out.wav",
        "cat in.wav | \"$TOOL\" - - | cat > out.wav",
        // Writers on a pipe cannot go back to fill in the sizes: sox and ffmpeg each leave their own marks.
        "sox in.wav -t wav - | \"$TOOL\" - out.wav",
        "ffmpeg -v error -i in.wav -c:a pcm_s24le -f wav - | \"$TOOL\" - out.wav",
    };
    for (const auto* way : ways)
    {
        (dir / "out.wav").deleteFile();
        const auto run = shell (way, dir.dir);
        EXPECT_EQ (0, run.code) << way << ": " << run.out;
        EXPECT_TRUE (run.out.startsWith ("denoise-lite: 0.63 s stereo at 48000 Hz")) << way << ": " << run.out;
        EXPECT_TRUE (contents (dir / "out.wav") == reference) << way;
        EXPECT_FALSE ((dir / "-").exists()) << way;
    }
}

TEST (CommandLine, OptionValuesJoinedWithEqualsAndTheVersion)
{
    Folder dir;
    save (dir / "in.wav", noise (1, 20000, 44100.0, 9u));
    ASSERT_EQ (0, tool ({ "in.wav", "spaced.wav", "--reduction", "18", "--block", "300", "--float" }, dir.dir).code);
    ASSERT_EQ (0, tool ({ "in.wav", "joined.wav", "--reduction=18", "--block=300", "--float" }, dir.dir).code);
    EXPECT_TRUE (contents (dir / "spaced.wav") == contents (dir / "joined.wav"));
    ASSERT_EQ (0, tool ({ "in.wav", "default.wav", "--float" }, dir.dir).code);
    EXPECT_FALSE (contents (dir / "default.wav") == contents (dir / "joined.wav"));

    const auto version = tool ({ "--version" }, dir.dir);
    EXPECT_EQ (0, version.code);
    EXPECT_EQ (juce::String ("denoise-lite " DENOISE_LITE_VERSION "\n"), version.out);
}

// In a terminal a long run shows how far it is and clears the line at the end; into a pipe or a log it
// shows nothing. Standard output on a terminal is refused rather than filled with bytes.
TEST (CommandLine, AProgressLineOnATerminalOnly)
{
    Folder dir;
    save (dir / "long.wav", noise (2, 48000 * 20, 48000.0, 10u));
    const auto onTerminal = shell ("script -qec \"\\\"$TOOL\\\" long.wav out.wav\" /dev/null", dir.dir);
    EXPECT_EQ (0, onTerminal.code) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("] 100%")) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("\r  [####")) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("denoise-lite: 20.00 s stereo")) << onTerminal.out;

    const auto piped = tool ({ "long.wav", "out.wav" }, dir.dir);
    EXPECT_EQ (0, piped.code);
    EXPECT_FALSE (piped.out.contains ("%")) << piped.out;
    EXPECT_FALSE (piped.out.contains ("\r")) << piped.out;

    const auto toTerminal = shell ("script -qec \"\\\"$TOOL\\\" long.wav -\" /dev/null", dir.dir);
    EXPECT_TRUE (toTerminal.out.contains ("denoise-lite: standard output is a terminal; send it to a file or a pipe (> out.wav)"))
        << toTerminal.out;
    EXPECT_FALSE ((dir / "-").exists());
}

} // namespace
