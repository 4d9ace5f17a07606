#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace juce
{
class AudioFormatReader;
class AudioFormatWriter;
class FileOutputStream;
} // namespace juce

namespace denoise
{

class DescriptorOutputStream;

/** How a sound file stores its audio, and how to write it back the same way. */
struct SoundFormat
{
    double sampleRate = 48000.0;
    int channels = 2;
    int64_t length = 0;     // samples per channel
    int bitsPerSample = 24; // 32 means 32-bit float
    bool aiff = false;      // the file is AIFF (else WAV, or FLAC below)
    bool flac = false;      // the file is FLAC: 8 ... 24 bits (written with 16 or 24)
    bool lossy = false;     // read from a lossy format (Ogg Vorbis, MP3): the bit depth says nothing
};

/** What a reader opens: WAV and AIFF only, or also FLAC, Ogg Vorbis and MP3 (JUCE's readers for them). */
enum class ReadableFormats { wavAndAiff, withCodecs };

/** A whole sound file in memory and what is needed to write it back the same way. */
struct Sound
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 48000.0;
    int bitsPerSample = 24;
    bool aiff = false;   // the file is AIFF (else WAV)
};

/** A WAV or AIFF file (or, as asked, FLAC, Ogg Vorbis or MP3) of one or two channels, read a block at a time. */
class SoundFileReader
{
public:
    explicit SoundFileReader (ReadableFormats formats = ReadableFormats::wavAndAiff);
    ~SoundFileReader();

    /** On failure returns false and a one-line reason. A pipe (a FIFO, /dev/stdin on a pipe) is read to
        its end into a nameless temporary file first, as the readers need to seek. */
    bool open (const juce::File& file, juce::String& error);
    /** The sound on standard input, a file or a pipe. */
    bool openStandardInput (juce::String& error);
    /** The same from any stream; `name` stands for it in the reasons. Only the chunks that describe and
        hold the audio are parsed: metadata (markers, comments, lists, ...) is passed over unread. */
    bool open (std::unique_ptr<juce::InputStream> stream, const juce::String& name, juce::String& error);
    const SoundFormat& format() const noexcept { return fmt; }

    /** Reads count samples per channel from sample `start` on into the start of `into`. */
    bool read (juce::AudioBuffer<float>& into, int64_t start, int count);

private:
    bool readFloats (juce::AudioBuffer<float>& into, int64_t start, int count);
    bool openPipe (int fd, const juce::String& name, juce::String& error);
    bool openCodec (juce::InputStream& view, const juce::String& name, juce::String& error);
    juce::String notThisKind (const juce::String& name) const;

    const ReadableFormats readable;
    std::unique_ptr<juce::AudioFormatReader> reader;
    SoundFormat fmt;
    // Little-endian float WAV is read straight from the stream (owned by the reader) and only split into
    // channels: the same values JUCE's reader gives, without its conversion steps.
    juce::InputStream* audio = nullptr;
    int64_t audioStart = -1;
    std::vector<float> interleaved;
};

/** Writes WAV (AIFF when format.aiff, FLAC when format.flac) into a new temporary file beside the target (made exclusively,
    so no earlier file is ever reused), a block at a time, and renames it over the target only in commit(),
    after checking every write, reading the file back against the frames written and syncing it to the
    disk; so a failure never leaves a partial file nor harms an existing one. Dropped without a commit, or
    on SIGINT, SIGTERM or SIGHUP once removeTemporaryFileOnSignals() is set up, the temporary file is
    deleted. For standard output the file is nameless (in $TMPDIR) and copied out whole in commit(). */
class AtomicSoundWriter
{
public:
    AtomicSoundWriter();
    ~AtomicSoundWriter();

    /** format.bitsPerSample 32 means 32-bit float and needs WAV; FLAC takes 16 or 24; format.length (the frames to come) refuses
        AIFF that would pass its 4 GiB. On failure returns false and a one-line reason. */
    bool open (const juce::File& file, const SoundFormat& format, juce::String& error);
    /** The same for standard output (always WAV). */
    bool openStandardOutput (const SoundFormat& format, juce::String& error);
    bool write (const juce::AudioBuffer<float>& from, int start, int count);
    /** Finishes the file and puts it in place. On failure returns false and a one-line reason. */
    bool commit (juce::String& error);
    /** Why writing failed, in one line (for a failed write()). */
    juce::String failure() const;

private:
    bool start (const SoundFormat& format, juce::String& error);
    bool finish (juce::String& error);
    bool checkWritten (juce::String& error);
    bool copyToStandardOutput (juce::String& error);
    void discard();

    juce::File target;
    bool toStandardOutput = false;
    std::string temp;   // the temporary file's path; empty when nameless or none
    int note = -1;      // its note for the signal handler
    int fd = -1;
    SoundFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    DescriptorOutputStream* out = nullptr;   // owned by the writer
    juce::String streamFailure;
    int64_t framesWritten = 0;
    bool failed = false;
};

/** Reads a WAV or AIFF file of one or two channels. On failure returns false and a one-line reason. */
bool readSound (const juce::File& file, Sound& sound, juce::String& error);

/** Writes a whole sound the way AtomicSoundWriter does. On failure returns false and a one-line reason. */
bool writeSoundAtomically (const juce::File& file, const Sound& sound, juce::String& error);

/** True when the extension names AIFF (.aif, .aiff), false for anything else. */
bool isAiffName (const juce::File& file);

/** True when the extension names FLAC (.flac). */
bool isFlacName (const juce::File& file);

} // namespace denoise
