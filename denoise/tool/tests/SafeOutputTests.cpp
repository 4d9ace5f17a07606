// Exit 0 means the whole sound is in the output; any other end leaves no trace and an earlier output as it was.
#include "TestSupport.h"

#include <csignal>
#include <thread>

namespace
{
using namespace tooltest;

/** The folder's names (hidden ones included) and the bytes of `keep.wav`, to compare after a run. */
struct Snapshot
{
    juce::StringArray names;
    juce::MemoryBlock kept;

    explicit Snapshot (const Folder& dir) : names (dir.names()) { (dir / "keep.wav").loadFileAsData (kept); }
    bool operator== (const Snapshot& other) const { return names == other.names && kept == other.kept; }
};

TEST (SafeOutput, ASignalMidwayRemovesThePartialFileAndExitsWith128PlusItsNumber)
{
    Folder dir;
    save (dir / "long.wav", noise (2, 48000 * 120, 48000.0, 1u));   // two minutes: seconds of work
    save (dir / "keep.wav", noise (2, 1000, 48000.0, 2u));
    const Snapshot before (dir);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        const auto run = startTool ({ "long.wav", "keep.wav", "--block", "64" }, dir.dir);
        // The partial file appears as the work starts.
        for (int i = 0; i < 2000 && dir.names().size() == before.names.size(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_GT (dir.names().size(), before.names.size()) << "no partial file seen";
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        kill (run.pid, signal);
        const auto ended = finishTool (run);
        EXPECT_EQ (128 + signal, ended.code) << "signal " << signal << ", ended by " << ended.signal << ": " << ended.out;
        EXPECT_TRUE (Snapshot (dir) == before) << dir.names().joinIntoString (" ");
    }
}

TEST (SafeOutput, AnOldTemporaryFileIsNeitherReusedNorTouched)
{
    Folder dir;
    save (dir / "in.wav", noise (2, 20000, 48000.0, 3u));
    ASSERT_EQ (0, runTool ({ "in.wav", "clean.wav" }, dir.dir).code);

    // A crashed run of the same process id left its temporary file (ids repeat in containers).
    int go[2];
    ASSERT_EQ (0, pipe (go));
    ChildSetup setup;
    setup.waitFor = go[0];
    const auto run = startTool ({ "in.wav", "out.wav" }, dir.dir, setup);
    const auto stale = dir / (".out.wav.part-" + juce::String (run.pid)).toRawUTF8();
    ASSERT_TRUE (stale.replaceWithText (juce::String::repeatedString ("junk ", 60000)));
    ASSERT_EQ (1, write (go[1], "g", 1));
    close (go[0]);
    close (go[1]);
    const auto ended = finishTool (run);
    ASSERT_EQ (0, ended.code) << ended.out;

    juce::MemoryBlock clean, out;
    (dir / "clean.wav").loadFileAsData (clean);
    (dir / "out.wav").loadFileAsData (out);
    EXPECT_TRUE (clean == out) << clean.getSize() << " bytes clean, " << out.getSize() << " bytes now";
    EXPECT_EQ (juce::String::repeatedString ("junk ", 60000), stale.loadFileAsString());
}

// A file size limit stops the writes as a full disk does. Wherever it strikes, the run fails and says why,
// leaves no file, and an earlier output of that name stays as it was.
TEST (SafeOutput, AFullDiskAnywhereFailsAndKeepsTheEarlierOutput)
{
    Folder dir;
    auto in = noise (2, 48000, 48000.0, 4u);
    in.bitsPerSample = 16;
    save (dir / "in.wav", in);
    save (dir / "keep.wav", noise (2, 1000, 48000.0, 5u));
    const Snapshot before (dir);
    const long long whole = 104 + 48000 * 4;
    for (const long long limit : { 0LL, 50LL, whole / 2, whole - 3000, whole - 1 })
    {
        ChildSetup setup;
        setup.fileSizeLimit = limit;
        const auto ended = runTool ({ "in.wav", "keep.wav" }, dir.dir, setup);
        EXPECT_EQ (1, ended.code) << "limit " << limit << ", ended by " << ended.signal << ": " << ended.out;
        EXPECT_TRUE (ended.out.contains ("failed: File too large")) << ended.out;
        EXPECT_TRUE (Snapshot (dir) == before) << "limit " << limit << ": " << dir.names().joinIntoString (" ");
    }
    ChildSetup enough;
    enough.fileSizeLimit = whole;
    EXPECT_EQ (0, runTool ({ "in.wav", "keep.wav" }, dir.dir, enough).code);
    EXPECT_EQ (whole, (dir / "keep.wav").getSize());
}

} // namespace
