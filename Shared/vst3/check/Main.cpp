// plugin-check [--editor | --editor-only] BUNDLE: loads a VST3 or LV2 plug-in through the framework's own hosting and runs
// the checks strict plug-in validators run (with the editor's, or only the editor's). One line per check, then a summary;
// the exit status is 1 when a check failed.
#include "Battery.h"
#include "XErrors.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char* argv[])
{
    const bool editorOnly = argc == 3 && std::strcmp (argv[1], "--editor-only") == 0;
    const bool withEditor = editorOnly || (argc == 3 && std::strcmp (argv[1], "--editor") == 0);
    if (argc != 2 && ! withEditor)
    {
        std::fprintf (stderr, "usage: plugin-check [--editor | --editor-only] BUNDLE.vst3|BUNDLE.lv2\n");
        return 2;
    }
    const char* path = argv[argc - 1];

    check::hostXErrors();
    const juce::ScopedJuceInitialiser_GUI framework;
    const double start = juce::Time::getMillisecondCounterHiRes();
    char* resolved = realpath (path, nullptr);
    const juce::File bundle (juce::String (juce::CharPointer_UTF8 (resolved != nullptr ? resolved : path)));
    std::free (resolved);

    check::Host host (bundle);
    if (host.error().isNotEmpty())
    {
        std::fprintf (stderr, "plugin-check: %s\n", host.error().toRawUTF8());
        return 2;
    }
    std::printf ("plugin-check: %s (%s) from %s\n", host.name().toRawUTF8(), host.formatName().toRawUTF8(),
                 host.module().getFullPathName().toRawUTF8());

    check::Report report;
    check::runBattery (host, report, withEditor, editorOnly);
    report.summary ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    return report.failed() > 0 ? 1 : 0;
}
