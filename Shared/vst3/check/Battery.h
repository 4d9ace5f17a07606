#pragma once

#include "Host.h"

namespace check
{

/** One line per check ("ok", "FAIL" or "skipped", the check's name, what was seen, its time), then a summary. */
class Report
{
public:
    void add (const juce::String& name, bool passed, const juce::String& detail, double seconds);
    void skip (const juce::String& name, const juce::String& why);
    int failed() const { return failures; }
    void summary (double seconds) const;

private:
    int passes = 0, failures = 0, skips = 0;
};

/** The checks strict plug-in validators run, on one plug-in; the editor's only when asked and a display exists,
    and with editorOnly nothing else. */
void runBattery (Host& host, Report& report, bool withEditor, bool editorOnly = false);

} // namespace check
