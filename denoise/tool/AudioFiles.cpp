#include "AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <unistd.h>

namespace denoise
{

bool isAiffName (const juce::File& file)
{
    return file.hasFileExtension ("aif;aiff");
}

bool readSound (const juce::File& file, Sound& sound, juce::String& error)
{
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

    std::unique_ptr<juce::AudioFormatReader> reader;
    bool aiff = false;
    {
        juce::WavAudioFormat wav;
        reader.reset (wav.createReaderFor (stream.release(), true));
    }
    if (reader == nullptr)
    {
        juce::AiffAudioFormat aif;
        reader.reset (aif.createReaderFor (file.createInputStream().release(), true));
        aiff = reader != nullptr;
    }
    if (reader == nullptr)
    {
        error = file.getFileName() + " is not a WAV or AIFF file this tool can read";
        return false;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = file.getFileName() + " has " + juce::String (reader->numChannels)
                + " channels; only mono and stereo are supported";
        return false;
    }
    if (reader->sampleRate < 1000.0 || reader->sampleRate > 768000.0)
    {
        error = file.getFileName() + " has an unsupported sample rate (" + juce::String (reader->sampleRate) + " Hz)";
        return false;
    }
    if (reader->lengthInSamples > (int64_t) std::numeric_limits<int>::max() - 1000000)
    {
        error = file.getFileName() + " is too long";
        return false;
    }

    const int length = (int) reader->lengthInSamples;
    sound.audio.setSize ((int) reader->numChannels, length);
    sound.audio.clear();
    if (length > 0 && ! reader->read (&sound.audio, 0, length, 0, true, true))
    {
        error = "cannot read the audio of " + file.getFileName();
        return false;
    }
    sound.sampleRate = reader->sampleRate;
    sound.bitsPerSample = (int) reader->bitsPerSample;
    if (reader->usesFloatingPointData)
        sound.bitsPerSample = 32;
    sound.aiff = aiff;
    return true;
}

bool writeSoundAtomically (const juce::File& file, const Sound& sound, juce::String& error)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
    {
        error = "the output folder " + folder.getFullPathName().quoted() + " does not exist";
        return false;
    }

    const auto temp = folder.getChildFile ("." + file.getFileName() + ".part-" + juce::String ((int) getpid()));
    std::unique_ptr<juce::AudioFormat> format;
    if (sound.aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    if (! format->getPossibleBitDepths().contains (sound.bitsPerSample))
    {
        error = juce::String (sound.bitsPerSample) + "-bit samples cannot be written as " + format->getFormatName();
        return false;
    }

    bool ok = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp);
        if (stream->failedToOpen())
        {
            error = "cannot write into the output folder " + folder.getFullPathName().quoted();
            return false;
        }
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            stream.get(), sound.sampleRate, (unsigned int) sound.audio.getNumChannels(), sound.bitsPerSample, {}, 0));
        if (writer != nullptr)
        {
            stream.release();   // the writer owns it now
            ok = writer->writeFromAudioSampleBuffer (sound.audio, 0, sound.audio.getNumSamples());
            writer.reset();     // flushes and closes
        }
        else
        {
            error = "cannot make a " + format->getFormatName() + " writer";
        }
    }

    if (ok && std::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;

    if (ok)
        error = "cannot replace " + file.getFullPathName().quoted();
    else if (error.isEmpty())
        error = "writing " + file.getFullPathName().quoted() + " failed";
    temp.deleteFile();
    return false;
}

} // namespace denoise
