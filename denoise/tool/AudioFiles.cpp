#include "AudioFiles.h"
#include "FloatWav.h"
#include "FormatChunksOnly.h"

#include <fx/Wide.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <unistd.h>

namespace denoise
{

bool isAiffName (const juce::File& file)
{
    return file.hasFileExtension ("aif;aiff");
}

SoundFileReader::SoundFileReader() = default;
SoundFileReader::~SoundFileReader() = default;

bool SoundFileReader::open (const juce::File& file, juce::String& error)
{
    reader.reset();
    if (! file.existsAsFile())
    {
        error = "cannot find the input file " + file.getFullPathName().quoted();
        return false;
    }
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read the input file " + file.getFullPathName().quoted();
        return false;
    }
    return open (std::move (stream), file.getFileName(), error);
}

bool SoundFileReader::open (std::unique_ptr<juce::InputStream> source, const juce::String& name, juce::String& error)
{
    reader.reset();
    auto stream = std::make_unique<FormatChunksOnly> (std::move (source));
    auto& view = *stream;
    bool aiff = false;
    reader.reset (juce::WavAudioFormat().createReaderFor (&view, false));
    if (reader == nullptr)
    {
        view.restart();
        reader.reset (juce::AiffAudioFormat().createReaderFor (&view, false));
        aiff = reader != nullptr;
    }
    if (reader != nullptr)
    {
        stream.release();   // the reader owns it now
        view.showAll();     // and reads the audio as stored
    }

    const auto channelsReason = [&name] (int64_t channels)
    { return name + " has " + juce::String (channels) + " channels; only mono and stereo are supported"; };
    if (view.refusedChannels() > 0)
    {
        error = channelsReason (view.refusedChannels());
        reader.reset();
        return false;
    }
    if (reader == nullptr)
    {
        error = name + " is not a WAV or AIFF file this tool can read";
        return false;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = channelsReason (reader->numChannels);
        reader.reset();
        return false;
    }
    // JUCE's readers convert exactly these sizes; they divide by a frame of no bytes and leave other sizes unwritten.
    if (reader->bitsPerSample != 8 && reader->bitsPerSample != 16 && reader->bitsPerSample != 24 && reader->bitsPerSample != 32)
    {
        error = name + " has " + juce::String (reader->bitsPerSample) + "-bit samples; only 8, 16, 24 and 32 bits are supported";
        reader.reset();
        return false;
    }
    if (reader->sampleRate < 1000.0 || reader->sampleRate > 768000.0)
    {
        error = name + " has an unsupported sample rate (" + juce::String (reader->sampleRate) + " Hz)";
        reader.reset();
        return false;
    }

    fmt.sampleRate = reader->sampleRate;
    fmt.channels = (int) reader->numChannels;
    // A header may claim more audio than the file holds (a recording cut short, a damaged size): the
    // length is what the file holds, never silence made up to the claim.
    const int64_t frameBytes = fmt.channels * (int64_t) (reader->bitsPerSample / 8);
    fmt.length = juce::jlimit ((int64_t) 0, (int64_t) view.audioBytesHeld() / frameBytes, (int64_t) reader->lengthInSamples);
    fmt.bitsPerSample = reader->usesFloatingPointData ? 32 : (int) reader->bitsPerSample;
    fmt.aiff = aiff;
    const bool rawFloat = JUCE_LITTLE_ENDIAN && ! aiff && reader->usesFloatingPointData && reader->bitsPerSample == 32;
    audio = rawFloat ? &view : nullptr;
    audioStart = rawFloat ? view.audioStartsAt() : -1;
    return true;
}

namespace
{
ORVEL_WIDE void splitPairs (const float* __restrict pairs, float* __restrict left, float* __restrict right, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        left[i] = pairs[2 * i];
        right[i] = pairs[2 * i + 1];
    }
}
} // namespace

bool SoundFileReader::read (juce::AudioBuffer<float>& into, int64_t start, int count)
{
    if (reader == nullptr || count > into.getNumSamples() || count < 0)
        return false;
    if (audio != nullptr && audioStart >= 0 && start >= 0 && into.getNumChannels() == fmt.channels)
        return readFloats (into, start, count);
    return reader->read (&into, 0, count, start, true, true);
}

bool SoundFileReader::readFloats (juce::AudioBuffer<float>& into, int64_t start, int count)
{
    const int channels = fmt.channels;
    const int64_t frameBytes = channels * (int64_t) sizeof (float);
    int frames = (int) juce::jlimit ((int64_t) 0, (int64_t) count, fmt.length - start);
    if (frames > 0)
    {
        interleaved.resize ((size_t) (frames * channels));
        const int bytes = (int) (frames * frameBytes);
        const int got = audio->setPosition (audioStart + start * frameBytes) ? audio->read (interleaved.data(), bytes) : 0;
        frames = juce::jmax (0, got) / (int) frameBytes;
    }
    if (channels == 2)
        splitPairs (interleaved.data(), into.getWritePointer (0), into.getWritePointer (1), frames);
    else
        std::copy (interleaved.data(), interleaved.data() + frames, into.getWritePointer (0));
    for (int c = 0; c < channels; ++c)
        std::fill (into.getWritePointer (c) + frames, into.getWritePointer (c) + count, 0.0f);
    return true;
}

AtomicSoundWriter::AtomicSoundWriter() = default;

AtomicSoundWriter::~AtomicSoundWriter()
{
    discard();
}

void AtomicSoundWriter::discard()
{
    writer.reset();
    out = nullptr;
    if (temp != juce::File())
        temp.deleteFile();
    temp = juce::File();
}

bool AtomicSoundWriter::open (const juce::File& file, const SoundFormat& format, juce::String& error)
{
    discard();
    failed = false;
    target = file;
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
    {
        error = "the output folder " + folder.getFullPathName().quoted() + " does not exist";
        return false;
    }

    std::unique_ptr<juce::AudioFormat> kind;
    if (format.aiff)
        kind = std::make_unique<juce::AiffAudioFormat>();
    else
        kind = std::make_unique<juce::WavAudioFormat>();
    if (! kind->getPossibleBitDepths().contains (format.bitsPerSample))
    {
        error = juce::String (format.bitsPerSample) + "-bit samples cannot be written as " + kind->getFormatName();
        return false;
    }

    temp = folder.getChildFile ("." + file.getFileName() + ".part-" + juce::String ((int) getpid()));
    auto stream = std::make_unique<juce::FileOutputStream> (temp);
    if (stream->failedToOpen())
    {
        temp = juce::File();   // nothing was made, and a file of that name is not ours to delete
        error = "cannot write into the output folder " + folder.getFullPathName().quoted();
        return false;
    }
#if JUCE_LITTLE_ENDIAN
    if (! format.aiff && format.bitsPerSample == 32)
        writer = std::make_unique<FloatWavWriter> (stream.get(), format.sampleRate, format.channels);
    else
#endif
        writer.reset (kind->createWriterFor (stream.get(), format.sampleRate, (unsigned int) format.channels,
                                             format.bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        discard();
        error = "cannot make a " + kind->getFormatName() + " writer";
        return false;
    }
    out = stream.release();   // the writer owns it now
    return true;
}

bool AtomicSoundWriter::write (const juce::AudioBuffer<float>& from, int start, int count)
{
    if (writer == nullptr || failed)
        return false;
    failed = ! writer->writeFromAudioSampleBuffer (from, start, count);
    return ! failed;
}

bool AtomicSoundWriter::commit (juce::String& error)
{
    if (writer == nullptr || failed)
    {
        error = "writing " + target.getFullPathName().quoted() + " failed";
        discard();
        return false;
    }
    // Whatever is still buffered goes out now, so a full disk is noticed before the rename.
    out->flush();
    const bool flushed = out->getStatus().wasOk();
    writer.reset();
    out = nullptr;
    if (! flushed)
    {
        error = "writing " + target.getFullPathName().quoted() + " failed";
        discard();
        return false;
    }
    if (std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot replace " + target.getFullPathName().quoted();
        discard();
        return false;
    }
    temp = juce::File();
    return true;
}

bool readSound (const juce::File& file, Sound& sound, juce::String& error)
{
    SoundFileReader reader;
    if (! reader.open (file, error))
        return false;
    const auto& fmt = reader.format();
    if (fmt.length > (int64_t) std::numeric_limits<int>::max() - 1000000)
    {
        error = file.getFileName() + " is too long";
        return false;
    }
    const int length = (int) fmt.length;
    sound.audio.setSize (fmt.channels, length);
    sound.audio.clear();
    if (length > 0 && ! reader.read (sound.audio, 0, length))
    {
        error = "cannot read the audio of " + file.getFileName();
        return false;
    }
    sound.sampleRate = fmt.sampleRate;
    sound.bitsPerSample = fmt.bitsPerSample;
    sound.aiff = fmt.aiff;
    return true;
}

bool writeSoundAtomically (const juce::File& file, const Sound& sound, juce::String& error)
{
    SoundFormat fmt;
    fmt.sampleRate = sound.sampleRate;
    fmt.channels = sound.audio.getNumChannels();
    fmt.length = sound.audio.getNumSamples();
    fmt.bitsPerSample = sound.bitsPerSample;
    fmt.aiff = sound.aiff;
    AtomicSoundWriter writer;
    if (! writer.open (file, fmt, error))
        return false;
    if (! writer.write (sound.audio, 0, sound.audio.getNumSamples()))
    {
        error = "writing " + file.getFullPathName().quoted() + " failed";
        return false;
    }
    return writer.commit (error);
}

} // namespace denoise
