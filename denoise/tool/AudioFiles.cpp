/*
 * Reads sound from files, pipes and standard input, and writes it so that a target is replaced
 * only by a complete file. Reading ends in one open() on a seekable stream: pipes are spooled
 * first, then WAV, AIFF and, where allowed, the codecs are tried in turn, leaving the format and a
 * reader for read(). Writing goes open(), write() as often as needed, then commit(), which
 * finishes the header, reads the result back, syncs it and renames it into place or copies it to
 * standard output. discard() clears up after success and failure alike.
 */
#include "AudioFiles.h"
#include "FileStreams.h"
#include "FormatChunksOnly.h"
#include "SignalCleanup.h"
#include "WavWriter.h"

#include <fx/Wide.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace denoise
{

bool isAiffName (const juce::File& file)
{
    // JUCE takes the list as alternatives and ignores case, so .AIF counts too.
    return file.hasFileExtension ("aif;aiff");
}

bool isFlacName (const juce::File& file)
{
    return file.hasFileExtension ("flac");
}

SoundFileReader::SoundFileReader (ReadableFormats formats) : readable (formats) {}
SoundFileReader::~SoundFileReader() = default;

namespace
{
// Has to run before a close() or unlink() that may change errno; callers build the message first
// and clean up after it.
juce::String systemReason()
{
    return std::strerror (errno);
}

// Looks at the container's tag only, so head needs four bytes. A FORM file that is not AIFF passes
// here and is left for the readers to turn down.
bool startsAsWavOrAiff (const char* head)
{
    return std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0 || std::memcmp (head, "FORM", 4) == 0;
}

bool startsAsCodec (const char* head)
{
    // Where char is signed, 0xff would read as -1 and never equal 0xff, hence the cast.
    const auto byte = [head] (int i) { return (unsigned char) head[i]; };
    // An MPEG frame starts with eleven set bits: the whole first byte and the top three bits of
    // the second. 0xff 0xfb passes, 0xff 0x1f does not.
    const bool mpegFrame = byte (0) == 0xff && (byte (1) & 0xe0) == 0xe0;
    return std::memcmp (head, "fLaC", 4) == 0 || std::memcmp (head, "OggS", 4) == 0 || std::memcmp (head, "ID3", 3) == 0
           || mpegFrame;
}

juce::String formatWords (ReadableFormats formats)
{
    return formats == ReadableFormats::wavAndAiff ? "WAV or AIFF" : "WAV, AIFF, FLAC, Ogg Vorbis or MP3";
}

/** Why an input of this kind (not a file, not a pipe) cannot be read. */
juce::String notReadable (const juce::String& name, int fd, ReadableFormats formats)
{
    return name + (isatty (fd) ? " is a terminal" : " is a device") + "; give a " + formatWords (formats)
           + " file, or pipe one in";
}
} // namespace

// Sorts the path by its kind before reading: a regular file gets a JUCE stream, a pipe goes to
// openPipe(), and a folder, terminal or device gets a message of its own. stat() follows links, so
// the kind is that of the link's target.
bool SoundFileReader::open (const juce::File& file, juce::String& error)
{
    reader.reset();
    const auto path = file.getFullPathName();
    struct stat info {};
    if (stat (path.toRawUTF8(), &info) != 0)
    {
        error = "cannot find the input file " + path.quoted();
        return false;
    }
    if (S_ISDIR (info.st_mode))
    {
        error = "the input " + path.quoted() + " is a folder";
        return false;
    }
    if (! S_ISREG (info.st_mode))
    {
        // For a named pipe this waits until a writer opens the other end.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            error = "cannot read the input file " + path.quoted() + ": " + systemReason();
            return false;
        }
        // openPipe() takes over fd and closes it whether it succeeds or fails; the path below has
        // to close it itself.
        if (S_ISFIFO (info.st_mode))
            return openPipe (fd, file.getFileName(), error);
        error = notReadable (path.quoted(), fd, readable);
        close (fd);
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

bool SoundFileReader::openStandardInput (juce::String& error)
{
    reader.reset();
    const juce::String name ("standard input");
    struct stat info {};
    if (fstat (STDIN_FILENO, &info) != 0)
    {
        error = "cannot read " + name + ": " + systemReason();
        return false;
    }
    // Works on a duplicate, so that closing it leaves descriptor 0 open.
    const int fd = fcntl (STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
    {
        error = "cannot read " + name + ": " + systemReason();
        return false;
    }
    // A redirected file (< in.wav) can be seeked in as it is and needs no spooling.
    if (S_ISREG (info.st_mode))
        return open (std::make_unique<DescriptorInputStream> (fd, true), name, error);
    if (S_ISFIFO (info.st_mode) || S_ISSOCK (info.st_mode))
        return openPipe (fd, name, error);
    error = notReadable (name, fd, readable);
    close (fd);
    return false;
}

// Copies the pipe into an unnamed temporary file and opens that. error doubles as the stop flag,
// so it has to come in empty: old text would end the loop after the first block and count as a
// failure.
bool SoundFileReader::openPipe (int fd, const juce::String& name, juce::String& error)
{
    // The readers seek, so the sound is kept whole first. What is not a WAV or AIFF is refused from its
    // first bytes, not read to its end.
    const int spool = anonymousTemporaryFile();
    if (spool < 0)
    {
        error = "cannot keep " + name + " in a temporary file: " + systemReason();
        close (fd);
        return false;
    }
    std::vector<char> block (1 << 16);
    // Gathered across reads, since a pipe may hand over fewer than twelve bytes at a time.
    char head[12];
    int64_t total = 0;
    for (;;)
    {
        const auto got = ::read (fd, block.data(), block.size());
        // A signal broke off the read before any data came; nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = "cannot read " + name + ": " + systemReason();
        else if (got > 0 && ! writeAll (spool, block.data(), (size_t) got))
            error = "cannot keep " + name + " in a temporary file: " + systemReason();
        if (got > 0)
        {
            // Takes only what falls within the first twelve bytes. With 5 bytes held and 10 more
            // read, i runs from 5 to 11 and copies block[0] to block[6].
            for (int64_t i = total; i < (int64_t) sizeof head && i < total + got; ++i)
                head[i] = block[(size_t) (i - total)];
            total += got;
        }
        // head is looked at only once all twelve bytes are there; until then known stays false and
        // the loop reads on.
        const bool known = total >= (int64_t) sizeof head
                           && (startsAsWavOrAiff (head) || (readable == ReadableFormats::withCodecs && startsAsCodec (head)));
        // Also refuses an input that is empty or ends before twelve bytes: got is 0 and known is
        // still false.
        if (error.isEmpty() && (got == 0 || total >= (int64_t) sizeof head) && ! known)
            error = notThisKind (name);
        if (got <= 0 || error.isNotEmpty())
            break;
    }
    close (fd);
    if (error.isNotEmpty())
    {
        close (spool);
        return false;
    }
    return open (std::make_unique<DescriptorInputStream> (spool, true), name, error);
}

// Tries WAV, then AIFF, then the codecs on the same stream, checks what was found and fills fmt.
// On failure reader is left null, which makes read() return false.
bool SoundFileReader::open (std::unique_ptr<juce::InputStream> source, const juce::String& name, juce::String& error)
{
    reader.reset();
    auto stream = std::make_unique<FormatChunksOnly> (std::move (source));
    // Stays valid after stream.release(), as the object is the same; it ends with the reader once
    // that owns it.
    auto& view = *stream;
    bool aiff = false;
    // The false keeps the stream alive when no reader can be made, so the next format can be tried
    // on it.
    reader.reset (juce::WavAudioFormat().createReaderFor (&view, false));
    if (reader == nullptr)
    {
        // The failed try has already read from the view, so the next one needs it back at the
        // start.
        view.restart();
        reader.reset (juce::AiffAudioFormat().createReaderFor (&view, false));
        aiff = reader != nullptr;
    }
    if (reader != nullptr)
    {
        stream.release();   // the reader owns it now
        view.walkAll();     // where the audio chunk lies, however far the reader read
        view.showAll();     // and reads the audio as stored
    }

    const auto channelsReason = [&name] (int64_t channels)
    { return name + " has " + juce::String (channels) + " channels; only mono and stereo are supported"; };
    // Asked before the null check, so that a file refused for its channels gets that reason and
    // not the one for an unknown format.
    if (view.refusedChannels() > 0)
    {
        // The message comes before the reset, which deletes the stream behind view if the reader
        // owns it.
        error = channelsReason (view.refusedChannels());
        reader.reset();
        return false;
    }
    if (reader == nullptr && readable == ReadableFormats::withCodecs)
    {
        view.restart();
        view.showAll();
        if (openCodec (view, name, error))
        {
            stream.release();   // the reader owns it now
            return true;
        }
        // openCodec() leaves error empty when no codec knew the bytes; only then does the general
        // message below apply.
        if (error.isNotEmpty())
            return false;
    }
    if (reader == nullptr)
    {
        error = notThisKind (name);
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

    if (view.audioStartsAt() < 0)
    {
        error = name + " has no audio chunk";
        reader.reset();
        return false;
    }

    fmt.sampleRate = reader->sampleRate;
    fmt.channels = (int) reader->numChannels;
    // A header may claim more audio than the file holds (a recording cut short, a damaged size): the
    // length is what the file holds, never silence made up to the claim.
    const int64_t frameBytes = fmt.channels * (int64_t) (reader->bitsPerSample / 8);
    // Stereo 16-bit has 4 bytes a frame: a header claiming 48000 frames over 100002 bytes of audio
    // gives 25000, with the cut last frame dropped. The channel and bit checks above keep
    // frameBytes from being zero.
    fmt.length = juce::jlimit ((int64_t) 0, (int64_t) view.audioBytesHeld() / frameBytes, (int64_t) reader->lengthInSamples);
    // JUCE's WAV reader must have found the audio chunk where the walk did; else it read some other
    // length (none at all for audio before its format chunk), and the output would be short.
    const auto stated = view.audioBytesStated();
    // Compared in whole frames, so a partial last frame makes no difference.
    if (! aiff && juce::jmin (stated, view.audioBytesHeld()) / frameBytes != fmt.length)
    {
        error = name + " has its chunks in an order this tool cannot read (the audio before its format?)";
        reader.reset();
        return false;
    }
    fmt.bitsPerSample = reader->usesFloatingPointData ? 32 : (int) reader->bitsPerSample;
    fmt.aiff = aiff;
    fmt.flac = fmt.lossy = false;
    // Such samples already have the form of the float buffer, so read() can copy the bytes without
    // a conversion.
    const bool rawFloat = JUCE_LITTLE_ENDIAN && ! aiff && reader->usesFloatingPointData && reader->bitsPerSample == 32;
    // Points into the stream that reader owns, so it may be used only while reader is set; read()
    // checks that first.
    audio = rawFloat ? &view : nullptr;
    audioStart = rawFloat ? view.audioStartsAt() : -1;
    return true;
}

juce::String SoundFileReader::notThisKind (const juce::String& name) const
{
    return name + " is not a " + formatWords (readable) + " file this tool can read";
}

// Goes past a codec that finds no audio and stops at the first that does, with either fmt or error
// set. The readers only borrow view here; the caller hands over ownership when this returns true.
bool SoundFileReader::openCodec (juce::InputStream& view, const juce::String& name, juce::String& error)
{
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::MP3AudioFormat mp3;
    juce::AudioFormat* const codecs[] { &flac, &ogg, &mp3 };
    for (auto* codec : codecs)
    {
        // Each failed try moves the position, so every codec starts again from byte 0.
        view.setPosition (0);
        reader.reset (codec->createReaderFor (&view, false));
        // A FLAC stream written to a pipe may leave its length unstated; the tool needs it before the first block.
        if (reader != nullptr && codec == &flac && reader->lengthInSamples <= 0)
        {
            reader.reset();
            error = name + " is FLAC that does not state its length (written to a pipe?); give it as a WAV on the pipe";
            return false;
        }
        // A reader that found no audio (an MP3 reader over bytes that are not MP3) is no reader.
        if (reader != nullptr && (reader->lengthInSamples <= 0 || reader->sampleRate <= 0))
            reader.reset();
        if (reader == nullptr)
            continue;
        if (reader->numChannels < 1 || reader->numChannels > 2)
            error = name + " has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported";
        else if (reader->sampleRate < 1000.0 || reader->sampleRate > 768000.0)
            error = name + " has an unsupported sample rate (" + juce::String (reader->sampleRate) + " Hz)";
        if (error.isNotEmpty())
        {
            reader.reset();
            return false;
        }
        fmt.sampleRate = reader->sampleRate;
        fmt.channels = (int) reader->numChannels;
        fmt.length = reader->lengthInSamples;
        fmt.aiff = false;
        fmt.flac = codec == &flac;
        fmt.lossy = ! fmt.flac;
        // Vorbis and MP3 store no sample size, so 24 stands in for it.
        fmt.bitsPerSample = fmt.flac ? juce::jlimit (8, 24, (int) reader->bitsPerSample) : 24;
        audio = nullptr;
        audioStart = -1;
        return true;
    }
    return false;
}

namespace
{
// __restrict promises that the three arrays do not overlap, which lets the loop run on wide
// registers; callers have to keep to that.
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
    // The direct path turns start into a byte position and fills just the file's channels, so a
    // negative start or another channel count goes to JUCE's reader.
    if (audio != nullptr && audioStart >= 0 && start >= 0 && into.getNumChannels() == fmt.channels)
        return readFloats (into, start, count);
    return reader->read (&into, 0, count, start, true, true);
}

bool SoundFileReader::readFloats (juce::AudioBuffer<float>& into, int64_t start, int count)
{
    const int channels = fmt.channels;
    const int64_t frameBytes = channels * (int64_t) sizeof (float);
    // Frames the file still has for this call: length 1000, start 900 and count 512 give 100, and
    // a start at or past the end gives 0.
    int frames = (int) juce::jlimit ((int64_t) 0, (int64_t) count, fmt.length - start);
    if (frames > 0)
    {
        interleaved.resize ((size_t) (frames * channels));
        const int bytes = (int) (frames * frameBytes);
        const int got = audio->setPosition (audioStart + start * frameBytes) ? audio->read (interleaved.data(), bytes) : 0;
        // A failed seek or read counts as no bytes, and a partial last frame is dropped.
        frames = juce::jmax (0, got) / (int) frameBytes;
    }
    if (channels == 2)
        splitPairs (interleaved.data(), into.getWritePointer (0), into.getWritePointer (1), frames);
    else
        std::copy (interleaved.data(), interleaved.data() + frames, into.getWritePointer (0));
    // Frames that were not read become silence, so nothing from an earlier block stays in the
    // buffer.
    for (int c = 0; c < channels; ++c)
        std::fill (into.getWritePointer (c) + frames, into.getWritePointer (c) + count, 0.0f);
    return true;
}

AtomicSoundWriter::AtomicSoundWriter() = default;

AtomicSoundWriter::~AtomicSoundWriter()
{
    discard();
}

// Brings the writer back to its unopened state and can be called repeatedly, since each field is
// reset once its resource is gone.
void AtomicSoundWriter::discard()
{
    // Goes before close(): the writer owns the stream, and may still write to fd while it is being
    // destroyed.
    writer.reset();
    out = nullptr;
    if (fd >= 0)
        close (fd);
    fd = -1;
    // Empty when the file has been renamed into place or never had a name, as for standard output.
    if (! temp.empty())
    {
        // Removing the file and dropping its note count as one step, so no signal may come between
        // them.
        SignalsHeld held;
        unlink (temp.c_str());
        forgetTemporaryFile (note);
        note = -1;
        temp.clear();
    }
}

namespace
{
// JUCE's FLAC writer's quality index: compression level 5, libFLAC's default balance of size and speed.
constexpr int flacCompression = 5;

// AIFF's sizes are 32 bits; the room left for the header (its chunks before the audio).
constexpr int64_t aiffMostAudioBytes = 0xffffffffLL - 4096;

// Returns an empty string when the format can be written. Both opens ask before they make a file,
// so a refusal leaves nothing to remove.
juce::String formatProblem (const SoundFormat& format)
{
    const bool bitsOk = format.flac ? (format.bitsPerSample == 16 || format.bitsPerSample == 24)
                                    : format.bitsPerSample == 8 || format.bitsPerSample == 16 || format.bitsPerSample == 24
                                          || (format.bitsPerSample == 32 && ! format.aiff);
    if (! bitsOk)
        return juce::String (format.bitsPerSample) + "-bit samples cannot be written as "
               + (format.flac ? "FLAC" : format.aiff ? "AIFF" : "WAV");
    // Stereo at 24 bits takes 6 bytes a frame, so about 715 million frames fit, a little over four
    // hours at 48 kHz.
    if (format.aiff && format.length * format.channels * (format.bitsPerSample / 8) > aiffMostAudioBytes)
        return "the sound is too long for AIFF (4 GiB at most); write WAV (.wav) instead";
    return {};
}

mode_t creationMode()
{
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const auto mask = umask (0);
    umask (mask);
    return 0666 & ~mask;
}
} // namespace

bool AtomicSoundWriter::open (const juce::File& file, const SoundFormat& fmt, juce::String& error)
{
    discard();
    target = file;
    toStandardOutput = false;
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
    {
        error = "the output folder " + folder.getFullPathName().quoted() + " does not exist";
        return false;
    }
    if (const auto problem = formatProblem (fmt); problem.isNotEmpty())
    {
        error = problem;
        return false;
    }
    {
        // A new file of a name no one else has, never one left by an earlier run (its bytes would stay).
        SignalsHeld held;
        // Lies in the target's own folder, because rename() works only within one file system.
        std::string path = folder.getChildFile ("." + file.getFileName() + ".part-XXXXXX").getFullPathName().toStdString();
        // mkostemp() writes the chosen name over the X's in path, so path is kept as temp only
        // after the call.
        fd = mkostemp (path.data(), O_CLOEXEC);
        if (fd < 0)
        {
            error = "cannot write into the output folder " + folder.getFullPathName().quoted() + ": " + systemReason();
            return false;
        }
        temp = path;
        // Noted while signals are still held; one arriving between creation and note would leave a
        // file nobody knows to remove.
        note = noteTemporaryFile (temp.c_str());
    }
    // mkostemp() makes the file 0600 and a rename keeps the mode, so it gets the one a newly
    // created file would have.
    fchmod (fd, creationMode());
    return start (fmt, error);
}

bool AtomicSoundWriter::openStandardOutput (const SoundFormat& fmt, juce::String& error)
{
    discard();
    target = juce::File();
    toStandardOutput = true;
    if (isatty (STDOUT_FILENO))
    {
        error = "standard output is a terminal; send it to a file or a pipe (> out.wav)";
        return false;
    }
    if (const auto problem = formatProblem (fmt); problem.isNotEmpty())
    {
        error = problem;
        return false;
    }
    // The header's sizes are known only at the end and a pipe cannot be rewound, so the sound is
    // built in a file and copied out by commit().
    fd = anonymousTemporaryFile();
    if (fd < 0)
    {
        error = "cannot make a temporary file for standard output: " + systemReason();
        return false;
    }
    return start (fmt, error);
}

// Both opens end here, with fd ready and the format checked. On success the writer owns the
// stream, but fd stays with this class, which needs it after the writer is gone.
bool AtomicSoundWriter::start (const SoundFormat& fmt, juce::String& error)
{
    format = fmt;
    framesWritten = 0;
    failed = false;
    streamFailure.clear();
    auto stream = std::make_unique<DescriptorOutputStream> (fd, streamFailure);
    if (format.flac)
        writer.reset (juce::FlacAudioFormat().createWriterFor (stream.get(), format.sampleRate, (unsigned int) format.channels,
                                                                format.bitsPerSample, {}, flacCompression));
    else if (format.aiff)
        writer.reset (juce::AiffAudioFormat().createWriterFor (stream.get(), format.sampleRate, (unsigned int) format.channels,
                                                                format.bitsPerSample, {}, 0));
    else
        writer = std::make_unique<WavWriter> (stream.get(), WavLayout { format.channels, format.sampleRate, format.bitsPerSample });
    if (writer == nullptr)
    {
        // The stream still uses fd, so it goes before discard() closes it.
        stream.reset();
        discard();
        // make_unique() does not return null, so only the FLAC and AIFF branches can get here.
        error = format.flac ? "cannot make a FLAC writer" : "cannot make an AIFF writer";
        return false;
    }
    out = stream.release();   // the writer owns it now
    return true;
}

bool AtomicSoundWriter::write (const juce::AudioBuffer<float>& from, int start, int count)
{
    if (writer == nullptr || failed)
        return false;
    // A failure sticks: later writes return false and finish() refuses, so a sound with a gap in
    // it is not put in place.
    failed = ! writer->writeFromAudioSampleBuffer (from, start, count);
    if (! failed)
        framesWritten += count;
    return ! failed;
}

juce::String AtomicSoundWriter::failure() const
{
    return "writing " + (toStandardOutput ? juce::String ("standard output") : target.getFullPathName().quoted()) + " failed"
           + (streamFailure.isNotEmpty() ? ": " + streamFailure : juce::String());
}

bool AtomicSoundWriter::checkWritten (juce::String& error)
{
    // Read back as any reader would: the header must claim exactly the frames written, and the file
    // must hold them all.
    SoundFileReader check (format.flac ? ReadableFormats::withCodecs : ReadableFormats::wavAndAiff);
    juce::String unreadable;
    const bool opened = check.open (std::make_unique<DescriptorInputStream> (fd, false), "the output", unreadable);
    // open() takes the length from the header or from the bytes held, whichever is less, so a
    // wrong size and a cut file both show as a different count.
    if (opened && check.format().length == framesWritten && check.format().channels == format.channels)
        return true;
    error = failure() + ": " + (opened ? "it holds " + juce::String (check.format().length) + " of "
                                                  + juce::String (framesWritten) + " frames"
                                            : unreadable);
    return false;
}

// Completes the file behind fd without publishing it. The order matters: the check needs the
// finished header, and the sync has to cover all that was written.
bool AtomicSoundWriter::finish (juce::String& error)
{
    if (writer == nullptr || failed)
    {
        error = failure();
        return false;
    }
    writer.reset();   // writes the header with the sizes, and what is still buffered
    out = nullptr;
    // A destructor cannot return a result, so this text is how errors from the last writes are
    // learned.
    if (streamFailure.isNotEmpty())
    {
        error = failure();
        return false;
    }
    if (! checkWritten (error))
        return false;
    // Done before the rename, so that the target's name does not come to stand for data that has
    // not reached the disk.
    if (fsync (fd) != 0)
    {
        streamFailure = systemReason();
        error = failure();
        return false;
    }
    return true;
}

bool AtomicSoundWriter::copyToStandardOutput (juce::String& error)
{
    std::vector<char> block (1 << 16);
    for (off_t at = 0;;)
    {
        // pread() takes its own position, so it does not matter where the writer or the check left
        // the descriptor.
        const auto got = pread (fd, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return true;
        if (got < 0 || ! writeAll (STDOUT_FILENO, block.data(), (size_t) got))
        {
            streamFailure = systemReason();
            error = failure();
            return false;
        }
        at += got;
    }
}

// Each step runs only if the one before it worked, so a failure before the rename leaves an
// existing target as it was.
bool AtomicSoundWriter::commit (juce::String& error)
{
    bool done = finish (error);
    if (done && toStandardOutput)
        done = copyToStandardOutput (error);
    else if (done)
    {
        SignalsHeld held;
        // Replaces an existing target in one step: others see the old file or the whole new one.
        done = std::rename (temp.c_str(), target.getFullPathName().toRawUTF8()) == 0;
        if (done)
        {
            forgetTemporaryFile (note);
            note = -1;
            // The name no longer exists after the rename; clearing it keeps discard() from
            // unlinking it.
            temp.clear();
        }
        else
            error = "cannot replace " + target.getFullPathName().quoted() + ": " + systemReason();
    }
    if (done && ! toStandardOutput)
    {
        // The rename itself reaches the disk with the folder. Some file systems cannot sync a folder;
        // the file is in place either way.
        const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0)
        {
            fsync (folder);
            close (folder);
        }
    }
    // After success this only closes fd, as temp is empty; after a failure it also removes the
    // temporary file.
    discard();
    return done;
}

bool readSound (const juce::File& file, Sound& sound, juce::String& error)
{
    SoundFileReader reader;
    if (! reader.open (file, error))
        return false;
    const auto& fmt = reader.format();
    // The length becomes an int below, so a longer file is refused, with a million frames kept
    // free under the limit.
    if (fmt.length > (int64_t) std::numeric_limits<int>::max() - 1000000)
    {
        error = file.getFileName() + " is too long";
        return false;
    }
    const int length = (int) fmt.length;
    sound.audio.setSize (fmt.channels, length);
    sound.audio.clear();
    // A file with no frames is a valid sound: nothing is read and the buffer stays empty.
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
    // Returning here without commit() is enough to clean up, since the writer's destructor removes
    // the temporary file.
    if (! writer.write (sound.audio, 0, sound.audio.getNumSamples()))
    {
        error = "writing " + file.getFullPathName().quoted() + " failed";
        return false;
    }
    return writer.commit (error);
}

} // namespace denoise
