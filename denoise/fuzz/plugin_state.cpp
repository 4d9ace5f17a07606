// The plug-in state blob, as a host or the standalone's settings hand it back: loaded into the real
// processor, saved again and run for a few blocks. The output stays finite and every parameter finite
// and within its range.
#include "FuzzSupport.h"

#include <OrvelShell.h>

namespace
{
constexpr int blockSize = 256, blocks = 2;   // one analysed window (a hop of the Lite's window)

orvel::ShellProcessor& processor()
{
    static auto* shell = []
    {
        orvel::fuzz::startJuce();
        auto* p = new orvel::ShellProcessor();
        p->prepareToPlay (48000.0, blockSize);
        return p;
    }();
    return *shell;
}

void checkParameters (orvel::ShellProcessor& shell)
{
    for (size_t i = 0; i < shell.config.params.size(); ++i)
    {
        const auto& spec = shell.config.params[i];
        const float v = shell.raw[i]->load();
        ORVEL_FUZZ_CHECK (std::isfinite (v) && v >= spec.min && v <= spec.max);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& shell = processor();
    const int loads = shell.stateVersion.load();
    shell.setStateInformation (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));
    checkParameters (shell);
    // A refused state (most inputs) leaves everything as it was, and is not counted as a load: the save,
    // the reload and the audio would show nothing that earlier inputs have not.
    if (shell.stateVersion.load() == loads)
        return 0;

    // The reload of a saved blob depends on its bytes alone: each blob is reloaded and checked once, when
    // the processor first saves it (most inputs leave the state as it was).
    static juce::MemoryBlock lastReloaded;
    juce::MemoryBlock saved;
    shell.getStateInformation (saved);
    if (saved != lastReloaded)
    {
        shell.setStateInformation (saved.getData(), (int) saved.getSize());
        checkParameters (shell);
        lastReloaded = saved;
    }

    orvel::fuzz::processTestSound (shell, blockSize, blocks);
    orvel::fuzz::deliverMessages();
    return 0;
}
