#!/usr/bin/env bash
# The plug-in in a real DAW (headless): two instances on two stereo tracks keep their own settings through a
# saved and reopened session, in what the host shows and in the audio; the host's render equals the command-line
# tool's output sample for sample with the latency compensated; the host's bypass and the plug-in's own Bypass
# parameter both give the dry signal, each on its own instance.
source "$(dirname "$0")/ardour_lib.sh"

install_plugin
make_input "$WORK/input.wav"
tool_render set --reduction 20 --sensitivity -3
tool_render default
tool_render dry --bypass

host new track=A track=B show A.Reduction=20 A.Sensitivity=-3 show save
for t in A B; do
  expect_shown "$t" latency 2048
  expect_shown "$t" Reduction 12 first
  expect_shown "$t" Sensitivity 4 first
  expect_shown "$t" Bypass 0 first
done
expect_shown A Reduction 20
expect_shown A Sensitivity -3
note "$FORMAT: added to two tracks at the defaults; A set to Reduction 20, Sensitivity -3"
python3 "$HOST_TESTS/session.py" import "$SESSION" "$NAME" "$WORK/input.wav" A B

host open show
for t in A B; do
  expect_shown "$t" latency 2048
  expect_shown "$t" host-bypass 0
  expect_shown "$t" Bypass 0
done
expect_shown A Reduction 20
expect_shown A Sensitivity -3
expect_shown B Reduction 12
expect_shown B Sensitivity 4
note "$FORMAT: reopened; the host shows each instance's own values"
render_equals_tool "$WORK/both.wav" "$WORK/set" "$WORK/default"
note "$FORMAT: the host's render equals the tool's (A set, B at the defaults)"

host open A.host-bypass=1 save
host open show
expect_shown A host-bypass 1
# A VST3 host switches the plug-in's own Bypass parameter; an LV2 host has its own port for it.
expect_shown A Bypass "$([ "$FORMAT" = VST3 ] && echo 1 || echo 0)"
render_equals_tool "$WORK/host-bypass.wav" "$WORK/dry" "$WORK/default"
note "$FORMAT: the host's bypass on A gives the dry signal, kept in the session; B still denoises"

host open A.host-bypass=0 B.Bypass=1 save
host open show
expect_shown A host-bypass 0
expect_shown B Bypass 1
render_equals_tool "$WORK/param-bypass.wav" "$WORK/set" "$WORK/dry"
note "$FORMAT: the plug-in's Bypass set from the host on B gives the dry signal; A denoises again"
echo "PASS"
