#include "OrvelShell.h"

namespace orvel
{

// A plain window of the designed size; the web face replaces it.
ShellEditor::ShellEditor (ShellProcessor& processor)
    : juce::AudioProcessorEditor (processor), proc (processor)
{
    setSize (proc.config.editorWidth, proc.config.editorHeight);
}

ShellEditor::~ShellEditor() = default;

void ShellEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1d22));
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawText (proc.getName(), getLocalBounds(), juce::Justification::centred);
}

} // namespace orvel
