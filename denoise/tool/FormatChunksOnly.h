#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace denoise
{

/** A WAV or AIFF stream as the tool lets JUCE's readers parse it. Until showAll(), the type of every
    top-level chunk other than the format, the audio and the AIFF version reads as "JUNK" (padding), so
    JUCE's metadata parsers never run: the tool uses no metadata, and those parsers loop forever on a list
    chunk longer than the file and spend seconds on a marker count held in a few bytes. An empty hidden WAV
    chunk reads as "Trkn" instead: JUCE's WAV reader ends its walk at an empty chunk of a type it does not
    know (before the audio, that left no audio at all), and reads an empty "Trkn" as nothing. Only the first
    audio chunk is shown, the one other readers take (JUCE's would take the last). The container's size
    reads as reaching at least to the end of the stream, as other readers take it: a stale or streamed size
    no longer hides the chunks after it. A WAV format chunk
    of more than two channels, which the tool refuses anyway, is hidden too (JUCE lays out its channels in
    time that grows with the square of their count) and its count kept for the reason given to the user.
    The chunks are found by the walk JUCE's readers make, wherever a reader reads them from (a reader may
    read past a chunk's end and step back). A header of more chunks than any sound file has ends after
    `maxChunks`. Positions are clamped to the stream's length, so a file and a block of memory read alike. */
class FormatChunksOnly final : public juce::InputStream
{
public:
    static constexpr int maxChunks = 1 << 16;

    explicit FormatChunksOnly (std::unique_ptr<juce::InputStream> source);

    /** Back to the start with the metadata hidden again, for the next format to try (the refused channel
        count stays). */
    void restart();
    /** From now on every byte reads as stored (for the audio, once a reader has parsed the header). */
    void showAll();
    /** The largest channel count of a hidden WAV format chunk, 0 when none was hidden. */
    int refusedChannels() const noexcept { return mostChannels; }
    /** How many bytes of audio the stream holds from the start of the first audio chunk ("data", "SSND")
        to its end; 0 when there is none. */
    juce::int64 audioBytesHeld() const noexcept;
    /** Where the samples of that audio chunk begin; -1 when there is none. */
    juce::int64 audioStartsAt() const noexcept { return audioStart; }
    /** The size of that audio chunk as its header (or RF64's "ds64") states it; -1 when there is none. */
    juce::int64 audioBytesStated() const noexcept { return audioStated; }
    /** Walks the rest of the chunks, so that the audio chunk is known however far a reader read. */
    void walkAll() { walkTo (length); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override;
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override;
    int read (void* dest, int bytes) override;

private:
    struct Chunk
    {
        juce::int64 next = -1;   // where the walk goes on; -1 at the end
        bool kept = true;
        bool empty = false;
    };

    Chunk chunkAt (juce::int64 at);
    bool peek (juce::int64 at, char* into, int bytes);
    juce::int64 audioOffset (juce::int64 at);
    void walkTo (juce::int64 limit);
    void hideTypes (juce::int64 from, char* bytes, int count) const;
    void widenContainerSize (juce::int64 from, char* bytes, int count) const;

    std::unique_ptr<juce::InputStream> source;
    const juce::int64 length;
    bool hiding = false, aiff = false, rf64 = false;
    juce::int64 rf64DataLength = 0;        // the audio's size from an RF64 file's "ds64" chunk
    juce::int64 walkAt = -1;               // the next chunk header the walk has not reached; -1 at its end
    int walked = 0;
    juce::int64 end = 0;                   // where the stream ends while hiding
    struct Hidden
    {
        juce::int64 at;   // where the chunk begins
        bool empty;       // of no bytes
    };
    std::vector<Hidden> hidden;            // ascending
    juce::int64 containerSizeAt = -1;      // where the RIFF, FORM or ds64 size lies; -1 for none
    char containerSize[8] {};              // the size as it reads while hiding
    int containerSizeBytes = 0;
    int mostChannels = 0;
    juce::int64 audioStart = -1;           // where the first audio chunk's samples begin; -1 before one
    juce::int64 audioStated = -1;
};

} // namespace denoise
