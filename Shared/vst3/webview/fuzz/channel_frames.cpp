// The bytes the plug-in reads from its web view helper, split into reads of any size as a socket hands
// them over, through the frame reader. Every frame taken is exactly what its header says; a broken header
// stops the reading; nothing is taken from a partial frame.
#include <FuzzCheck.h>
#include <Frames.h>

using namespace orvel::webview;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how many bytes each read delivers (1 ... 256).
    const size_t readSize = (size_t) data[0] + 1;
    ++data;
    --size;

    std::string input;
    size_t consumed = 0;   // bytes of whole frames taken so far
    bool broken = false;
    for (size_t at = 0; at < size && ! broken; at += readSize)
    {
        input.append ((const char*) data + at, std::min (readSize, size - at));
        Frame type;
        std::string payload;
        while (takeFrame (input, type, payload, broken))
        {
            uint32_t length;
            std::memcpy (&length, data + consumed, 4);
            ORVEL_FUZZ_CHECK (length >= 1 && length <= maxFrameBytes);
            ORVEL_FUZZ_CHECK ((uint8_t) type == data[consumed + 4]);
            ORVEL_FUZZ_CHECK (payload.size() == length - 1);
            ORVEL_FUZZ_CHECK (std::memcmp (payload.data(), data + consumed + 5, payload.size()) == 0);
            ORVEL_FUZZ_CHECK (makeFrame (type, payload) == std::string ((const char*) data + consumed, 4 + length));
            consumed += 4 + length;
        }
        ORVEL_FUZZ_CHECK (consumed + input.size() == std::min (size, at + readSize));
    }
    return 0;
}
