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

/** How a sound file stores its audio, and how to write it back the same way. */
struct SoundFormat
{
    double sampleRate = 48000.0;
    int channels = 2;
    int64_t length = 0;     // samples per channel
    int bitsPerSample = 24; // 32 means 32-bit float
    bool aiff = false;      // the file is AIFF (else WAV)
};

/** A whole sound file in memory and what is needed to write it back the same way. */
struct Sound
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 48000.0;
    int bitsPerSample = 24;
    bool aiff = false;   // the file is AIFF (else WAV)
};

/** A WAV or AIFF file of one or two channels, read a block at a time. */
class SoundFileReader
{
public:
    SoundFileReader();
    ~SoundFileReader();

    /** On failure returns false and a one-line reason. */
    bool open (const juce::File& file, juce::String& error);
    /** The same from any stream; `name` stands for it in the reasons. Only the chunks that describe and
        hold the audio are parsed: metadata (markers, comments, lists, ...) is passed over unread. */
    bool open (std::unique_ptr<juce::InputStream> stream, const juce::String& name, juce::String& error);
    const SoundFormat& format() const noexcept { return fmt; }

    /** Reads count samples per channel from sample `start` on into the start of `into`. */
    bool read (juce::AudioBuffer<float>& into, int64_t start, int count);

private:
    bool readFloats (juce::AudioBuffer<float>& into, int64_t start, int count);

    std::unique_ptr<juce::AudioFormatReader> reader;
    SoundFormat fmt;
    // Little-endian float WAV is read straight from the stream (owned by the reader) and only split into
    // channels: the same values JUCE's reader gives, without its conversion steps.
    juce::InputStream* audio = nullptr;
    int64_t audioStart = -1;
    std::vector<float> interleaved;
};

/** Writes WAV (or AIFF when format.aiff) into a temporary file beside the target, a block at a time, and
    renames it over the target only in commit(), so a failure never leaves a partial file nor harms an
    existing one: dropped without a commit, the temporary file is deleted. */
class AtomicSoundWriter
{
public:
    AtomicSoundWriter();
    ~AtomicSoundWriter();

    /** format.bitsPerSample 32 means 32-bit float and needs WAV; format.length is not used.
        On failure returns false and a one-line reason. */
    bool open (const juce::File& file, const SoundFormat& format, juce::String& error);
    bool write (const juce::AudioBuffer<float>& from, int start, int count);
    /** Closes the file and renames it over the target. On failure returns false and a one-line reason. */
    bool commit (juce::String& error);

private:
    void discard();

    juce::File target, temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* out = nullptr;   // owned by the writer
    bool failed = false;
};

/** Reads a WAV or AIFF file of one or two channels. On failure returns false and a one-line reason. */
bool readSound (const juce::File& file, Sound& sound, juce::String& error);

/** Writes a whole sound the way AtomicSoundWriter does. On failure returns false and a one-line reason. */
bool writeSoundAtomically (const juce::File& file, const Sound& sound, juce::String& error);

/** True when the extension names AIFF (.aif, .aiff), false for anything else. */
bool isAiffName (const juce::File& file);

} // namespace denoise
