/*
 * Filters a WAV or AIFF stream while a reader parses its header: the source is never altered, only
 * the bytes handed out are patched. A read first walks the chunk headers up to its own end, noting
 * which to hide, then fetches the bytes and lays replacement types and the container size over
 * them. The walk looks ahead through the same source the reader uses, so each look puts the
 * position back. What the walk learns about the audio chunk outlasts showAll() but not restart().
 */
#include "FormatChunksOnly.h"

#include <algorithm>
#include <cstring>

namespace denoise
{

namespace
{
bool is (const char* type, const char* name)
{
    return std::memcmp (type, name, 4) == 0;
}

bool keptWav (const char* type)
{
    return is (type, "fmt ") || is (type, "data") || is (type, "ds64");
}

bool keptAiff (const char* type)
{
    return is (type, "COMM") || is (type, "SSND") || is (type, "FVER");
}

// Byte k counts from the least significant one: 0x0102 in four bytes becomes 00 00 01 02
// big-endian and 02 01 00 00 little-endian.
void putNumber (juce::uint64 value, char* into, int bytes, bool bigEndian)
{
    for (int k = 0; k < bytes; ++k)
        into[bigEndian ? bytes - 1 - k : k] = (char) ((value >> (8 * k)) & 0xff);
}
} // namespace

FormatChunksOnly::FormatChunksOnly (std::unique_ptr<juce::InputStream> s)
    : source (std::move (s)), length (source->getTotalLength())
{
    restart();
}

void FormatChunksOnly::restart()
{
    hiding = false;
    // With -1 the walk does nothing, so a stream of unknown length or of another format passes
    // through as stored.
    walkAt = -1;
    walked = 0;
    end = length;
    hidden.clear();
    rf64DataLength = 0;
    audioStart = -1;
    audioStated = -1;
    containerSizeAt = -1;
    source->setPosition (0);
    char head[12];
    if (length < 0 || ! peek (0, head, 12))
        return;
    aiff = is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC"));
    rf64 = is (head, "RF64") && is (head + 8, "WAVE");
    if (! aiff && ! (is (head, "RIFF") && is (head + 8, "WAVE")) && ! rf64)
        return;
    hiding = true;
    walkAt = 12;
    if (rf64)
    {
        // JUCE takes the four bytes after "WAVE" as the "ds64" chunk's type and, when they are not, walks on after them.
        char ds64[24];
        // The 24 bytes are type, size, container size and audio size, which puts the container
        // size at 12 + 8 = 20. The walk still starts at 12 and passes this chunk as a kept one.
        if (peek (12, ds64, 24) && is (ds64, "ds64"))
        {
            rf64DataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
            const auto stated = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 8);
            containerSizeAt = 20;
            containerSizeBytes = 8;
            putNumber ((juce::uint64) std::max (stated, length - 8), containerSize, 8, false);
        }
        else
            walkAt = 16;
        return;
    }
    containerSizeAt = 4;
    containerSizeBytes = 4;
    if (aiff)   // JUCE's AIFF reader takes the size as signed
    {
        const auto stated = (juce::int64) juce::ByteOrder::bigEndianInt (head + 4);
        putNumber ((juce::uint64) std::min<juce::int64> (0x7fffffff, std::max (stated, length - 8)), containerSize, 4, true);
    }
    else
    {
        const auto stated = (juce::int64) juce::ByteOrder::littleEndianInt (head + 4);
        // The type and size fields are not counted: a 1000-byte file stating 0 reads as 992, while
        // a larger stated size stays, up to what four bytes hold.
        putNumber ((juce::uint64) std::min<juce::int64> (0xffffffff, std::max (stated, length - 8)), containerSize, 4, false);
    }
}

void FormatChunksOnly::showAll()
{
    hiding = false;
    end = length;
    hidden.clear();
}

// Also records the audio chunk and the refused channel count, so the walk calls it once for each
// header, in file order. An incomplete header gives next = -1, which ends the walk.
FormatChunksOnly::Chunk FormatChunksOnly::chunkAt (juce::int64 at)
{
    char header[8];
    if (! peek (at, header, 8))
        return {};
    const juce::int64 size = aiff ? juce::ByteOrder::bigEndianInt (header + 4) : juce::ByteOrder::littleEndianInt (header + 4);
    const auto body = rf64 && is (header, "data") && rf64DataLength > 0 ? rf64DataLength : size;
    Chunk chunk;
    chunk.kept = aiff ? keptAiff (header) : keptWav (header);
    char channels[2];
    // The channel count follows the 8-byte header and the 2-byte format tag.
    if (! aiff && is (header, "fmt ") && peek (at + 10, channels, 2))
    {
        const int count = juce::ByteOrder::littleEndianShort (channels);
        chunk.kept = count <= 2;
        if (! chunk.kept)
            mostChannels = std::max (mostChannels, count);
    }
    if (is (header, aiff ? "SSND" : "data"))
    {
        // Other readers take the first audio chunk; JUCE's would take the last, so later ones are hidden.
        chunk.kept = audioStart < 0;
        if (chunk.kept)
        {
            audioStart = aiff ? audioOffset (at) : at + 8;
            audioStated = rf64 ? rf64DataLength : size;
        }
    }
    chunk.empty = size == 0;
    // Comparing with what is left, rather than adding to `at`, keeps a huge RF64 size from
    // overflowing. A chunk that runs past the end leaves next at -1.
    if (body <= length - at - 8)
    {
        // A WAV chunk is padded to an even size; an AIFF chunk to an even offset in the file.
        const auto chunkEnd = at + 8 + body;
        // The two rules differ at odd offsets: 5 bytes in a chunk at 13 end at 26, where AIFF goes
        // on, while WAV goes on at 27.
        chunk.next = aiff ? chunkEnd + (chunkEnd & 1) : chunkEnd + (body & 1);
    }
    return chunk;
}

juce::int64 FormatChunksOnly::audioOffset (juce::int64 at)
{
    // As JUCE's AIFF reader: the samples begin the stated offset after the chunk's offset and block size.
    char offset[4];
    return peek (at + 8, offset, 4) ? at + 16 + (juce::int32) juce::ByteOrder::bigEndianInt (offset) : at + 16;
}

juce::int64 FormatChunksOnly::audioBytesHeld() const noexcept
{
    // A stated offset can place the samples past the end, hence the floor of 0.
    return audioStart < 0 ? 0 : std::max<juce::int64> (0, length - audioStart);
}

// Restores the position on failure too; a short read counts as failure.
bool FormatChunksOnly::peek (juce::int64 at, char* into, int bytes)
{
    const auto here = source->getPosition();
    const bool whole = source->setPosition (at) && source->read (into, bytes) == bytes;
    source->setPosition (here);
    return whole;
}

// Resumes where the last call stopped, so going back and reading again costs no second walk. As
// each chunk lies after the one before, `hidden` stays sorted for the search in hideTypes().
void FormatChunksOnly::walkTo (juce::int64 limit)
{
    while (walkAt >= 0 && walkAt < limit)
    {
        if (++walked > maxChunks)
        {
            end = walkAt;
            walkAt = -1;
            return;
        }
        const auto chunk = chunkAt (walkAt);
        if (! chunk.kept)
            hidden.push_back ({ walkAt, chunk.empty && ! aiff });
        walkAt = chunk.next;
    }
}

namespace
{
/** Puts `with` over the part of bytes[0 ... count) (read from stream position `from`) that lies at `at`. */
void overlay (juce::int64 from, char* bytes, int count, juce::int64 at, const char* with, int withCount)
{
    for (int k = 0; k < withCount; ++k)
        if (at + k >= from && at + k < from + count)
            bytes[at + k - from] = with[k];
}
} // namespace

void FormatChunksOnly::hideTypes (juce::int64 from, char* bytes, int count) const
{
    const auto startsBefore = [] (const Hidden& h, juce::int64 at) { return h.at < at; };
    // A type is four bytes long, so one that begins 3 bytes before the read still has its last
    // letter in it: for a chunk at 36, a read from 39 patches one byte.
    for (auto h = std::lower_bound (hidden.begin(), hidden.end(), from - 3, startsBefore);
         h != hidden.end() && h->at < from + count; ++h)
        overlay (from, bytes, count, h->at, h->empty ? "Trkn" : "JUNK", 4);
}

void FormatChunksOnly::widenContainerSize (juce::int64 from, char* bytes, int count) const
{
    if (containerSizeAt >= 0)
        overlay (from, bytes, count, containerSizeAt, containerSize, containerSizeBytes);
}

bool FormatChunksOnly::isExhausted()
{
    return hiding ? source->getPosition() >= end : source->isExhausted();
}

bool FormatChunksOnly::setPosition (juce::int64 pos)
{
    return source->setPosition (length >= 0 ? juce::jlimit ((juce::int64) 0, hiding ? end : length, pos) : pos);
}

int FormatChunksOnly::read (void* dest, int bytes)
{
    const auto from = source->getPosition();
    if (hiding)
    {
        // The walk must come first, since it can lower `end`, which then shortens this read.
        walkTo (from + bytes);
        bytes = (int) std::min<juce::int64> (bytes, std::max<juce::int64> (0, end - from));
    }
    const int got = bytes > 0 ? source->read (dest, bytes) : 0;
    if (hiding && got > 0)
    {
        hideTypes (from, static_cast<char*> (dest), got);
        widenContainerSize (from, static_cast<char*> (dest), got);
    }
    return got;
}

} // namespace denoise
