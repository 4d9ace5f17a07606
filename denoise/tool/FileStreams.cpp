/*
 * Puts JUCE streams on top of plain file descriptors. Reading keeps its own position and leaves
 * the descriptor's offset alone; writing gathers small pieces in a buffer and passes them on
 * through writeAll. The first write error is kept as text in reason, and from then on the output
 * stream refuses further work.
 */
#include "FileStreams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace denoise
{

DescriptorInputStream::DescriptorInputStream (int f, bool owns) : fd (f), owned (owns)
{
    struct stat info {};
    if (fstat (fd, &info) == 0)
        length = (juce::int64) info.st_size;
}

DescriptorInputStream::~DescriptorInputStream()
{
    if (owned)
        close (fd);
}

bool DescriptorInputStream::setPosition (juce::int64 pos)
{
    // Out-of-range positions are clamped, not refused: with a length of 1000, asking for 1500
    // lands on 1000 and the next read returns 0.
    position = juce::jlimit ((juce::int64) 0, length, pos);
    return true;
}

int DescriptorInputStream::read (void* dest, int bytes)
{
    int got = 0;
    while (got < bytes && position < length)
    {
        // pread may deliver less than asked, hence the loop; an interrupted call is repeated, and
        // an end or error leaves a short count.
        const auto n = pread (fd, static_cast<char*> (dest) + got, (size_t) (bytes - got), (off_t) position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (int) n;
        position += n;
    }
    return got;
}

namespace
{
constexpr size_t bufferBytes = 1 << 16;
}

DescriptorOutputStream::DescriptorOutputStream (int f, juce::String& failure) : fd (f), reason (failure)
{
    buffer.reserve (bufferBytes);
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    // Sends what is still buffered; the descriptor itself stays open.
    flush();
}

bool DescriptorOutputStream::writeOut (const char* data, size_t bytes)
{
    if (reason.isNotEmpty())
        return false;
    if (writeAll (fd, data, bytes))
        return true;
    // errno has to be read before another call can change it.
    reason = std::strerror (errno);
    return false;
}

void DescriptorOutputStream::flush()
{
    if (! buffer.empty())
        writeOut (buffer.data(), buffer.size());
    buffer.clear();
}

bool DescriptorOutputStream::setPosition (juce::int64 pos)
{
    // Buffered bytes belong at the old offset, so they must go out before the seek.
    flush();
    if (reason.isNotEmpty() || lseek (fd, (off_t) pos, SEEK_SET) < 0)
        return false;
    position = pos;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t bytes)
{
    if (reason.isNotEmpty())
        return false;
    position += (juce::int64) bytes;
    // With 60000 bytes held, 10000 more force a flush and are then buffered; a block of 65536 or
    // more goes straight out, after the older bytes.
    if (buffer.size() + bytes > bufferBytes)
    {
        flush();
        if (bytes >= bufferBytes)
            return writeOut (static_cast<const char*> (data), bytes);
    }
    buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + bytes);
    // flush returns nothing, so its failure shows only in reason.
    return reason.isEmpty();
}

bool writeAll (int fd, const char* data, size_t bytes)
{
    while (bytes > 0)
    {
        const auto n = ::write (fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
        {
            // A write of nothing would loop forever; setting errno gives the caller a reason to
            // report.
            errno = ENOSPC;
            return false;
        }
        data += n;
        bytes -= (size_t) n;
    }
    return true;
}

int anonymousTemporaryFile()
{
    const char* env = std::getenv ("TMPDIR");
    const std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
    const int fd = open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three codes mean that nameless files are not supported here; another error, such as a
    // missing folder, is returned as -1.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without nameless files: a name that is dropped at once.
    std::string name = folder + "/denoise-lite-XXXXXX";
    const int named = mkostemp (name.data(), O_CLOEXEC);
    // The data lives on without a name until the descriptor is closed.
    if (named >= 0)
        unlink (name.c_str());
    return named;
}

} // namespace denoise
