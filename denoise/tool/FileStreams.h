#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace denoise
{

/** Reads an open file through its descriptor, whatever its name (a sound spooled from a pipe has none).
    Closes the descriptor when it owns it. */
class DescriptorInputStream final : public juce::InputStream
{
public:
    DescriptorInputStream (int fd, bool owned);
    ~DescriptorInputStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 pos) override;
    int read (void* dest, int bytes) override;

private:
    const int fd;
    const bool owned;
    juce::int64 length = 0, position = 0;
};

/** Writes an open file through its descriptor, buffered, and checks every write: a short write (a full
    disk, a file size limit) or an error fails the stream for good, keeping the system's reason, and every
    later write fails too. The reason goes into `failure`, which outlives the stream (a writer deletes its
    stream). Does not close the descriptor. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream (int fd, juce::String& failure);
    ~DescriptorOutputStream() override;

    void flush() override;
    bool setPosition (juce::int64 pos) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override;

private:
    bool writeOut (const char* data, size_t bytes);

    const int fd;
    juce::int64 position = 0;
    std::vector<char> buffer;
    juce::String& reason;   // the system's words; empty while every write went out whole
};

/** Writes `bytes` bytes to fd in full, going on after partial writes and interruptions. False on any
    failure, with errno telling why (ENOSPC for a short write that made no progress). */
bool writeAll (int fd, const char* data, size_t bytes);

/** Opens an anonymous temporary file (nameless: it is gone when closed, even after a crash) in $TMPDIR,
    or /tmp. Returns the descriptor, or -1 with errno telling why. */
int anonymousTemporaryFile();

} // namespace denoise
