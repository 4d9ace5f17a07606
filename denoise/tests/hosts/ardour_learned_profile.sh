#!/usr/bin/env bash
# The full edition in a real DAW (headless): a learned noise profile goes out with the plug-in's saved state and
# comes back. A profile learned offline from the input's noise-only lead-in is put into the saved state of the
# plug-in on a track; the session renders equal, sample for sample, to the noise reducer's offline render with
# that profile (and not to its render without one); the host saves the plug-in's state again, which still carries
# the very same profile, and the reopened session renders equal once more.
# Needs, beside ardour_lib.sh's: RENDER_TOOL (full_render), PLUGIN_NAME, PLUGIN_URI.
source "$(dirname "$0")/ardour_lib.sh"

install_plugin
make_input "$WORK/input.wav"
"$RENDER_TOOL" learn "$WORK/input.wav" 0.8 >"$WORK/profile.txt" || fail "no profile learned from the lead-in"
note "learned offline from the first 0.8 s: $(cut -c1-40 "$WORK/profile.txt")..."
DENOISE_TOOL="$RENDER_TOOL" tool_render learned --state "$WORK/profile.txt"
DENOISE_TOOL="$RENDER_TOOL" tool_render plain
! python3 "$HOST_TESTS/session.py" compare "$WORK/learned-47872.wav" 0 "$WORK/plain-47872.wav" >/dev/null \
  || fail "the profile changes nothing in the offline render: the test could not tell it from none"

host new track=A show save
expect_shown A latency 2048
expect_shown A Noise 0
python3 "$HOST_TESTS/session.py" import "$SESSION" "$NAME" "$WORK/input.wav" A
python3 "$HOST_TESTS/session.py" engine-state "$SESSION" "$NAME" A "$WORK/profile.txt" \
  || fail "could not put the profile into the saved state"
note "$FORMAT: the profile put into the plug-in's saved state"

render_equals_tool "$WORK/first.wav" "$WORK/learned"
note "$FORMAT: the session renders as the offline render with the profile"

host open save
python3 "$HOST_TESTS/session.py" engine-state "$SESSION" "$NAME" A >"$WORK/saved.txt" \
  || fail "no engine state in the session the host saved"
cmp -s "$WORK/saved.txt" "$WORK/profile.txt" || fail "the state the host saved carries another profile: $(cut -c1-60 "$WORK/saved.txt")"
note "$FORMAT: reopened and saved by the host: its state carries the same profile"

render_equals_tool "$WORK/second.wav" "$WORK/learned"
note "$FORMAT: reopened, the session renders as the offline render with the profile again"
echo "PASS"
