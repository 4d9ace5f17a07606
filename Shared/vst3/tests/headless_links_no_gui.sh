#!/usr/bin/env bash
# Fails when a headless program carries GUI code (classes of JUCE's GUI, processor or device modules, or
# the project's editor and web view), or when a DSP source includes a GUI header.
# Usage: headless_links_no_gui.sh SOURCE_ROOT PROGRAM...
set -uo pipefail
root=$1; shift
status=0

gui_symbols='juce::Component::|juce::AudioProcessor::|juce::AudioDeviceManager::|juce::Graphics::|juce::Desktop::|orvel::ShellProcessor::|orvel::ShellEditor::|orvel::WebBrowserComponent::|OrvelWeb::|OrvelFullWeb::'
for program in "$@"; do
  found=$(nm -C --defined-only "$program" | grep -E -m3 "$gui_symbols")
  if [ -n "$found" ]; then
    echo "FAIL: $(basename "$program") carries GUI code:"; echo "$found"; status=1
  else
    echo "ok: $(basename "$program") ($(nm --defined-only "$program" | wc -l) symbols, none of the GUI)"
  fi
done

dsp_sources=("$root/Shared/vst3/engine" "$root/Shared/vst3/fx" "$root/Shared/vst3/shell/DryLine."* "$root/Shared/vst3/shell/ParamRange."*
             "$root/denoise/"*.h "$root/denoise/"*.cpp "$root/denoise/tool" "$root/denoise/cli")
gui_includes='juce_(gui_basics|gui_extra|graphics|audio_processors|audio_utils|audio_devices|opengl)|OrvelShell\.h|editor/|webview/|shell/Shell|OrvelWeb\.h|OrvelFullWeb\.h'
found=$(grep -rnE "#include.*($gui_includes)" "${dsp_sources[@]}" | grep -v "^$root/denoise/Plugin.cpp:")
if [ -n "$found" ]; then
  echo "FAIL: DSP sources include GUI headers:"; echo "$found"; status=1
else
  echo "ok: the DSP sources include no GUI header"
fi
exit $status
