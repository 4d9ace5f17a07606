// Batches: many files on several threads, a bad file among good ones, resuming, signals, GNU parallel.
#include "TestSupport.h"

namespace
{
using namespace tooltest;

std::vector<juce::var> jsonLines (const juce::File& file)
{
    std::vector<juce::var> lines;
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString().trim()))
        lines.push_back (juce::JSON::parse (line));
    return lines;
}

/** in/a.wav, in/b.flac and in/sub/c.wav, and a file that is no sound, bad.wav. */
void makeInputs (const Folder& dir)
{
    (dir / "in/sub").createDirectory();
    save (dir / "in/a.wav", noise (2, 30000, 48000.0, 21u));
    save (dir / "b.wav", noise (1, 22050, 44100.0, 22u));
    ASSERT_EQ (0, shell ("ffmpeg -v error -i b.wav in/b.flac && rm b.wav", dir.dir).code);
    save (dir / "in/sub/c.wav", noise (2, 40000, 48000.0, 23u));
    (dir / "bad.wav").replaceWithText ("not a sound");
}

TEST (Batches, OneBadFileAmongGoodOnesFailsAloneAndIsNamed)
{
    Folder dir;
    makeInputs (dir);
    const auto run = tool ({ "-o", "out", "in", "bad.wav", "--jobs", "2", "--json", "log.jsonl" }, dir.dir);
    EXPECT_EQ (1, run.code);
    EXPECT_TRUE (run.out.contains ("denoise: bad.wav is not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file this tool can read\n"))
        << run.out;
    EXPECT_TRUE (run.out.endsWith ("denoise: 3 of 4 files denoised, 1 failed: bad.wav\n")) << run.out;
    EXPECT_TRUE (run.out.contains ("denoise: in/sub/c.wav: 0.83 s stereo at 48000 Hz")) << run.out;
    EXPECT_FALSE ((dir / "out/bad.wav").exists());
    EXPECT_EQ (juce::String ("flac"), shell ("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 out/b.flac", dir.dir).out.trim());

    // Run side by side, each file comes out as it does alone.
    for (const auto* name : { "a.wav", "b.flac", "sub/c.wav" })
    {
        const auto alone = dir / (juce::String ("alone-") + juce::File::createFileWithoutCheckingPath (name).getFileName()).toRawUTF8();
        ASSERT_EQ (0, tool ({ juce::String ("in/") + name, alone.getFileName() }, dir.dir).code);
        EXPECT_TRUE (contents (dir / (juce::String ("out/") + name).toRawUTF8()) == contents (alone)) << name;
    }

    const auto lines = jsonLines (dir / "log.jsonl");
    ASSERT_EQ (4u, lines.size());
    int denoised = 0;
    for (const auto& line : lines)
    {
        if (line["outcome"] == juce::var ("failed"))
        {
            EXPECT_EQ (juce::var ("bad.wav"), line["input"]);
            EXPECT_TRUE (line["error"].toString().contains ("bad.wav is not a WAV"));
            continue;
        }
        ++denoised;
        EXPECT_EQ (juce::var ("denoised"), line["outcome"]);
        EXPECT_TRUE (line["output"].toString().startsWith ((dir / "out/").getFullPathName()));
        const bool flac = line["input"].toString().endsWith ("b.flac");
        EXPECT_EQ (flac ? 0.5 : (double) line["seconds"], (double) line["seconds"]);
        EXPECT_EQ (flac ? 44100.0 : 48000.0, (double) line["rate"]);
        EXPECT_EQ (flac ? 1 : 2, (int) line["channels"]);
        EXPECT_TRUE (line["meanReduction"].isDouble() && line["largestReduction"].isDouble());
        EXPECT_GE ((double) line["largestReduction"], (double) line["meanReduction"]);
        EXPECT_GT ((double) line["realtime"], 0.0);
    }
    EXPECT_EQ (3, denoised);
}

// A stopped batch resumes where it stopped: outputs in place are left as they are.
TEST (Batches, SkipExistingResumesABatch)
{
    Folder dir;
    makeInputs (dir);
    ASSERT_EQ (0, tool ({ "-o", "out", "in" }, dir.dir).code);
    ASSERT_TRUE ((dir / "out/sub/c.wav").deleteFile());
    const auto old = juce::Time (2001, 0, 1, 0, 0);
    ASSERT_TRUE ((dir / "out/a.wav").setLastModificationTime (old));

    const auto run = tool ({ "-o", "out", "in", "--skip-existing", "--json", "log.jsonl" }, dir.dir);
    EXPECT_EQ (0, run.code) << run.out;
    EXPECT_TRUE (run.out.endsWith ("denoise: 1 of 3 files denoised, 2 skipped (their output exists)\n")) << run.out;
    EXPECT_TRUE ((dir / "out/sub/c.wav").existsAsFile());
    EXPECT_EQ (old, (dir / "out/a.wav").getLastModificationTime());
    juce::StringArray outcomes;
    for (const auto& line : jsonLines (dir / "log.jsonl"))
        outcomes.add (line["outcome"].toString());
    outcomes.sort (false);
    EXPECT_EQ (juce::StringArray ({ "denoised", "skipped", "skipped" }), outcomes);
}

// Stopped while writing several files at once, the batch leaves none of its temporary files behind.
TEST (Batches, ASignalRemovesEveryFileBeingWritten)
{
    Folder dir;
    save (dir / "long1.wav", noise (2, 48000 * 40, 48000.0, 24u));
    save (dir / "long2.wav", noise (2, 48000 * 40, 48000.0, 25u));
    const auto run = shell ("\"$TOOL\" -o out long1.wav long2.wav --jobs 2 >/dev/null 2>&1 & pid=$!\n"
                            "for i in $(seq 400); do [ \"$(ls -A out 2>/dev/null | grep -c part)\" = 2 ] && break; sleep 0.02; done\n"
                            "ls -A out | grep -c part; kill -TERM $pid; wait $pid; echo status $?; ls -A out | grep -c part",
                            dir.dir);
    EXPECT_EQ (juce::String ("2\nstatus 143\n0\n"), run.out);
    // A file that was finished before the signal stays, whole.
    for (const auto* name : { "out/long1.wav", "out/long2.wav" })
        if ((dir / name).exists())
            EXPECT_EQ (48000 * 40, ffprobeFrames (dir / name)) << name;
}

// On a terminal the batch has one progress line, over all its files, cleared for each file's line.
TEST (Batches, OneProgressLineForTheBatchOnATerminal)
{
    Folder dir;
    makeInputs (dir);
    const auto run = shell ("script -qec \"\\\"$TOOL\\\" -o out in --jobs 2\" /dev/null", dir.dir);
    EXPECT_EQ (0, run.code) << run.out;
    EXPECT_TRUE (run.out.contains ("of 3 files")) << run.out;
    EXPECT_TRUE (run.out.contains ("\r  [")) << run.out;
    EXPECT_TRUE (run.out.contains ("denoise: 3 of 3 files denoised")) << run.out;
    EXPECT_FALSE (tool ({ "-o", "out2", "in" }, dir.dir).out.contains ("%"));
}

// The tool's part when a batch is spread over processes (and hosts): GNU parallel runs it once per file.
TEST (Batches, GnuParallelRunsABatch)
{
    Folder dir;
    makeInputs (dir);
    (dir / "out").createDirectory();
    const auto run = shell ("parallel --will-cite -j 2 \"$TOOL\" {} out/{/} --json log.jsonl ::: in/a.wav in/b.flac in/sub/c.wav",
                            dir.dir);
    EXPECT_EQ (0, run.code) << run.out;
    for (const auto* name : { "out/a.wav", "out/b.flac", "out/c.wav" })
        EXPECT_TRUE ((dir / name).existsAsFile()) << name;
    EXPECT_EQ (3u, jsonLines (dir / "log.jsonl").size());
    const auto failing = shell ("parallel --will-cite -j 2 \"$TOOL\" {} out/{/} ::: in/a.wav missing.wav", dir.dir);
    EXPECT_EQ (1, failing.code) << failing.out;   // GNU parallel's status: the number of jobs that failed
}

} // namespace
