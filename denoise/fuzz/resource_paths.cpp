// The web view's request paths, through the resource provider over the product's embedded page table.
// A path is answered exactly when its file name is listed, with that file's bytes, whole, and the MIME
// type of the name.
#include "FuzzSupport.h"

#include <OrvelShell.h>
#include <editor/ResourceProvider.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const orvel::Config config = [] { orvel::fuzz::startJuce(); return orvel::describePlugin(); }();
    const auto text = orvel::fuzz::utf8 (data, size);
    if (! text)
        return 0;
    const auto& path = *text;
    const auto answer = orvel::serveResource (config, path);

    auto name = path.fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    if (name.isEmpty())
        name = "index.html";
    int listed = 0;
    while (listed < config.resourceCount && name != config.getResourceFilename (config.resourceNames[listed]))
        ++listed;

    ORVEL_FUZZ_CHECK (answer.has_value() == (listed < config.resourceCount));
    if (! answer)
        return 0;
    int bytes = 0;
    const auto* file = config.getResource (config.resourceNames[listed], bytes);
    ORVEL_FUZZ_CHECK ((size_t) bytes == answer->data.size());
    ORVEL_FUZZ_CHECK (bytes == 0 || std::memcmp (file, answer->data.data(), (size_t) bytes) == 0);
    ORVEL_FUZZ_CHECK (answer->mimeType == orvel::mimeTypeFor (name));
    return 0;
}
