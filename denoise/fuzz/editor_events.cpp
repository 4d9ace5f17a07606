// The page's "orvel" events (ready, set, grab, ui, msg, zoom, anything else) as JSON text, through the
// editor's real event handler into the real processor. Parameters stay finite and within their ranges,
// zooms within 0.5 ... 4, the face text within its limit, and the audio finite.
#include "FuzzSupport.h"

#include <OrvelShell.h>
#include <editor/EditorEvents.h>

namespace
{
constexpr int blockSize = 256, blocks = 2;

struct Editorless
{
    Editorless()
    {
        orvel::fuzz::startJuce();
        shell.prepareToPlay (48000.0, blockSize);
    }

    orvel::ShellProcessor shell;
    orvel::EditorEvents events { shell, [] {}, [] (double z) { ORVEL_FUZZ_CHECK (z >= 0.5 && z <= 4.0); } };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Editorless rig;
    auto& shell = rig.shell;
    const auto text = orvel::fuzz::utf8 (data, size);
    if (! text)
        return 0;
    const auto payload = orvel::parseJson (*text);
    rig.events.handle (payload);

    for (size_t i = 0; i < shell.config.params.size(); ++i)
    {
        const auto& spec = shell.config.params[i];
        const float v = shell.raw[i]->load();
        ORVEL_FUZZ_CHECK (std::isfinite (v) && v >= spec.min && v <= spec.max);
    }
    {
        const juce::ScopedLock lock (shell.uiLock);
        ORVEL_FUZZ_CHECK (shell.ui.length() <= orvel::ShellProcessor::maxUiLength);
    }
    ORVEL_FUZZ_CHECK (rig.events.openGestures().size() <= (int) shell.config.params.size());

    // The handler takes objects only: anything else (text that is no JSON among it) changes nothing the
    // audio could show.
    if (! payload.isObject() || payload.isArray())
        return 0;
    orvel::fuzz::processTestSound (shell, blockSize, blocks);
    orvel::fuzz::deliverMessages();
    return 0;
}
