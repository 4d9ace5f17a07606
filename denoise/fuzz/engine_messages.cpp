// The face's engine messages ("profile", "wantProfile", "set" of learn and listen), as JSON text the way
// the editor receives them from the page.
#include "EngineRig.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static orvel::fuzz::EngineRig rig;
    const auto text = orvel::fuzz::utf8 (data, size);
    if (! text)
        return 0;
    const auto message = orvel::parseJson (*text);
    rig.engine.message (message);
    // Messages are objects with a "type": anything else (text that is no JSON among it) is passed over
    // and changes nothing the audio, the report or a save could show.
    if (! message.isObject() || message.isArray())
        return 0;
    rig.run();
    rig.report();
    rig.saveReloads();
    return 0;
}
