#pragma once
// What the tool's tests share: running the program, a scratch folder, test sounds and hand-made files.

#include "AudioFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The program the tests run ($TOOL): the Lite tool unless a test program names another.
#ifndef TOOL_UNDER_TEST
#define TOOL_UNDER_TEST DENOISE_LITE_PATH
#endif

namespace tooltest
{

struct Run
{
    int code = -1;
    juce::String out;   // stdout and stderr together
};

/** Runs a shell command in `cwd`, with $TOOL naming the tool; what it prints to stdout and stderr, unless
    it sends them elsewhere, comes back in Run::out. */
inline Run shell (const juce::String& command, const juce::File& cwd)
{
    const auto line = "cd " + cwd.getFullPathName().quoted ('\'') + " && TOOL=" + juce::String (TOOL_UNDER_TEST).quoted ('\'')
                      + " && { " + command + "\n} 2>&1";
    Run run;
    if (FILE* pipe = popen (line.toRawUTF8(), "r"))
    {
        char chunk[4096];
        size_t got;
        while ((got = fread (chunk, 1, sizeof (chunk), pipe)) > 0)
            run.out += juce::String::fromUTF8 (chunk, (int) got);
        const int status = pclose (pipe);
        run.code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return run;
}

inline Run tool (const juce::StringArray& args, const juce::File& cwd)
{
    juce::String command = "\"$TOOL\"";
    for (const auto& a : args)
        command << " " << a.quoted ('\'');
    return shell (command, cwd);
}

inline juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

class Folder
{
public:
    Folder() : dir (juce::File::createTempFile ("denoise-lite-test")) { dir.createDirectory(); }
    ~Folder()
    {
        chmod (dir.getFullPathName().toRawUTF8(), 0755);
        dir.deleteRecursively();
    }
    juce::File operator/ (const char* name) const { return dir.getChildFile (name); }
    juce::StringArray names() const
    {
        juce::StringArray list;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            list.add (f.getFileName());
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            list.add (f.getFileName());
        list.sort (false);
        return list;
    }

    juce::File dir;
};

inline denoise::Sound noise (int channels, int length, double rate, unsigned seed, double level = 0.01)
{
    denoise::Sound s;
    s.sampleRate = rate;
    s.bitsPerSample = 24;
    s.audio.setSize (channels, length);
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, (float) level);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            s.audio.setSample (ch, i, g (rng));
    return s;
}

inline void save (const juce::File& file, const denoise::Sound& sound)
{
    juce::String error;
    ASSERT_TRUE (denoise::writeSoundAtomically (file, sound, error)) << error;
}

inline denoise::Sound load (const juce::File& file)
{
    denoise::Sound s;
    juce::String error;
    EXPECT_TRUE (denoise::readSound (file, s, error)) << error;
    return s;
}

// Hand-made sound files: a RIFF (WAV) or FORM (AIFF) container of the given chunks, each with a stated size
// that may differ from its bytes.
struct Chunk
{
    const char* type;
    juce::MemoryBlock body;
    int64_t statedSize = -1;   // -1: the body's size
};

inline juce::MemoryBlock container (bool aiff, const std::vector<Chunk>& chunks)
{
    const auto writeSize = [aiff] (juce::MemoryOutputStream& out, int64_t size)
    { aiff ? out.writeIntBigEndian ((int) size) : out.writeInt ((int) size); };
    juce::MemoryOutputStream inner;
    inner.write (aiff ? "AIFF" : "WAVE", 4);
    for (const auto& c : chunks)
    {
        inner.write (c.type, 4);
        writeSize (inner, c.statedSize >= 0 ? c.statedSize : (int64_t) c.body.getSize());
        inner << c.body;
        if (c.body.getSize() % 2 != 0)
            inner.writeByte (0);
    }
    juce::MemoryOutputStream file;
    file.write (aiff ? "FORM" : "RIFF", 4);
    writeSize (file, (int64_t) inner.getDataSize());
    file << inner.getMemoryBlock();
    return file.getMemoryBlock();
}

template <typename Write>
inline juce::MemoryBlock bytes (Write write)
{
    juce::MemoryOutputStream out;
    write (out);
    return out.getMemoryBlock();
}

inline const short fourSamples[] { 1000, -2000, 3000, -4000 };

inline juce::MemoryBlock wavFormat (int channels, bool extensible = false)
{
    return bytes ([=] (juce::MemoryOutputStream& o)
    {
        o.writeShort ((short) (extensible ? 0xfffe : 1));
        o.writeShort ((short) channels);
        o.writeInt (48000);
        o.writeInt ((int) (48000u * 2u * (unsigned) channels));   // wraps for absurd counts, as such files do
        o.writeShort ((short) (2 * channels));
        o.writeShort (16);
        if (! extensible)
            return;
        o.writeShort (22);
        o.writeShort (16);
        o.writeInt (0);   // no speaker positions
        const uint8_t pcm[] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        o.write (pcm, sizeof (pcm));
    });
}

inline juce::MemoryBlock wavSamples()
{
    return bytes ([] (juce::MemoryOutputStream& o) { for (auto v : fourSamples) o.writeShort (v); });
}

inline juce::MemoryBlock aiffFormat()
{
    return bytes ([] (juce::MemoryOutputStream& o)
    {
        o.writeShortBigEndian (1);
        o.writeIntBigEndian (4);
        o.writeShortBigEndian (16);
        const uint8_t rate48k[10] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        o.write (rate48k, sizeof (rate48k));
    });
}

inline juce::MemoryBlock aiffSamples()
{
    return bytes ([] (juce::MemoryOutputStream& o)
    {
        o.writeIntBigEndian (0);   // offset
        o.writeIntBigEndian (0);   // block size
        for (auto v : fourSamples)
            o.writeShortBigEndian (v);
    });
}

/** A count of 65535 entries (markers, comments, cues) and nothing after it. */
inline juce::MemoryBlock mostEntries()
{
    return bytes ([] (juce::MemoryOutputStream& o) { o.writeShortBigEndian ((short) 0xffff); });
}

inline int loudest (const juce::AudioBuffer<float>& audio, int channel)
{
    int at = 0;
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > std::abs (audio.getSample (channel, at)))
            at = i;
    return at;
}

} // namespace tooltest

namespace tooltest
{

/** A run of the tool started by hand: its process and the read end of its stdout and stderr. */
struct Started
{
    pid_t pid = -1;
    int output = -1;
};

struct ChildSetup
{
    const char* stdinPath = "/dev/null";
    const char* stdoutPath = nullptr;   // null: stdout goes with stderr into Started::output
    long long fileSizeLimit = -1;       // bytes (RLIMIT_FSIZE), -1 for none
    int waitFor = -1;                   // a pipe the child reads one byte from before it starts the tool
};

inline Started startTool (const juce::StringArray& args, const juce::File& cwd, const ChildSetup& setup = {})
{
    std::vector<std::string> words { TOOL_UNDER_TEST };
    for (const auto& a : args)
        words.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);
    const auto folder = cwd.getFullPathName().toStdString();

    int out[2];
    if (pipe2 (out, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0)
    {
        char go;
        if (setup.waitFor >= 0 && read (setup.waitFor, &go, 1) != 1)
            _exit (126);
        if (chdir (folder.c_str()) != 0)
            _exit (126);
        const int in = open (setup.stdinPath, O_RDONLY);
        const int stdoutFd = setup.stdoutPath != nullptr ? open (setup.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644) : out[1];
        if (in < 0 || stdoutFd < 0 || dup2 (in, 0) < 0 || dup2 (stdoutFd, 1) < 0 || dup2 (out[1], 2) < 0)
            _exit (126);
        if (setup.fileSizeLimit >= 0)
        {
            const rlimit limit { (rlim_t) setup.fileSizeLimit, (rlim_t) setup.fileSizeLimit };
            setrlimit (RLIMIT_FSIZE, &limit);
        }
        execv (argv[0], argv.data());
        _exit (127);
    }
    close (out[1]);
    return { pid, out[0] };
}

/** How a started run ended: its exit code, or the signal that ended it (code -1), and what it said. */
struct Ended
{
    int code = -1;
    int signal = 0;
    juce::String out;
};

inline Ended finishTool (const Started& run)
{
    Ended ended;
    char chunk[4096];
    ssize_t got;
    while ((got = read (run.output, chunk, sizeof chunk)) > 0)
        ended.out += juce::String::fromUTF8 (chunk, (int) got);
    close (run.output);
    int status = 0;
    waitpid (run.pid, &status, 0);
    if (WIFEXITED (status))
        ended.code = WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        ended.signal = WTERMSIG (status);
    return ended;
}

inline Ended runTool (const juce::StringArray& args, const juce::File& cwd, const ChildSetup& setup = {})
{
    return finishTool (startTool (args, cwd, setup));
}

/** The number a shell command prints, or -1 when it prints none. */
inline int64_t numberPrintedBy (const juce::String& command)
{
    juce::String text;
    if (FILE* pipe = popen ((command + " 2>/dev/null").toRawUTF8(), "r"))
    {
        char chunk[256];
        size_t got;
        while ((got = fread (chunk, 1, sizeof chunk, pipe)) > 0)
            text += juce::String::fromUTF8 (chunk, (int) got);
        pclose (pipe);
    }
    text = text.trim();
    return text.isNotEmpty() && text.containsOnly ("0123456789") ? text.getLargeIntValue() : -1;
}

/** Frames per channel as sox finds them in a file's header; -1 when it cannot read it. */
inline int64_t soxFrames (const juce::File& file)
{
    return numberPrintedBy ("sox --i -s " + file.getFullPathName().quoted ('\''));
}

/** The same as ffprobe finds them. */
inline int64_t ffprobeFrames (const juce::File& file)
{
    return numberPrintedBy ("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 "
                            + file.getFullPathName().quoted ('\''));
}

} // namespace tooltest
