// The engine state text ("orvelprof1", a sample rate, 2049 levels) as a saved project hands it back.
#include "EngineRig.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static orvel::fuzz::EngineRig rig;
    const auto text = orvel::fuzz::utf8 (data, size);
    if (! text)
        return 0;
    rig.engine.restoreState (*text);
    // The text reaches the profile alone, which the saved state shows: an input that leaves that as it
    // was (a refused text, most of them) gives the audio, the report and the reload nothing new.
    if (! rig.savedStateChanged())
        return 0;
    rig.run();
    rig.report();
    rig.saveReloads();
    return 0;
}
