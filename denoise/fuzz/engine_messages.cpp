// The face's engine messages ("profile", "wantProfile", "set" of learn and listen), as JSON text the way
// the editor receives them from the page.
#include "EngineRig.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static orvel::fuzz::EngineRig rig;
    const auto text = orvel::fuzz::utf8 (data, size);
    if (! text)
        return 0;
    rig.engine.message (orvel::parseJson (*text));
    rig.run();
    rig.report();
    rig.saveReloads();
    return 0;
}
