#!/usr/bin/env bash
# Shared by the DAW tests: a scratch HOME with the built plug-in installed, the DAW's headless session tool on its
# dummy backend (no display, no JACK), and renders of the same input by the command-line tool to compare with.
#
# Needs in the environment: FORMAT (VST3 or LV2), VST3_BUNDLE, LV2_BUNDLE, DENOISE_TOOL, HOST_TESTS (this folder).
set -euo pipefail

# A test that sourced the application tests' harness first (for a display) keeps its scratch folder and clean-up.
if ! declare -F start_display >/dev/null; then
  WORK=$(mktemp -d /tmp/orvel-daw.XXXXXX)
  export HOME="$WORK/home"
  _cleanup() { [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"; }
  trap _cleanup EXIT
fi
SESSION="$WORK/session"
NAME=denoise

fail() { echo "FAIL: $*" >&2; [ -f "$WORK/host.log" ] && tail -20 "$WORK/host.log" >&2; exit 1; }
note() { echo "-- $*"; }

# The session's export plays about a second of silence through the plug-ins before the range starts (47 872
# samples with a 1024-sample buffer at 48 kHz on an idle machine, a block more or less under load); it shapes the
# denoiser's state, so the tool hears the same. Each candidate length is rendered; the host's render must equal
# the tool's for one of them, the same for every track of the mix.
PREROLLS="47872 46848 48896 45824 49920"
HOST_BLOCK=1024

install_plugin() {
  command -v ardour7-lua >/dev/null || fail "the DAW (ardour) is not installed"
  mkdir -p "$HOME/.vst3" "$HOME/.lv2"
  case "$FORMAT" in
    VST3)
      VST3_BUNDLE=$(cd "$VST3_BUNDLE" && pwd)
      cp -a "$VST3_BUNDLE" "$HOME/.vst3/"
      # The session tool knows VST3 plug-ins only from the scanner's cache.
      LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$VST3_BUNDLE")" \
        >"$WORK/scan.log" 2>&1 || fail "the VST3 scanner failed: $(tail -5 "$WORK/scan.log")"
      ;;
    LV2) cp -a "$LV2_BUNDLE" "$HOME/.lv2/" ;;
    *) fail "FORMAT must be VST3 or LV2, not '$FORMAT'" ;;
  esac
}

# host new|open COMMAND...: runs the session script (see ardour_session.lua); its lines go to $WORK/host.out.
host() {
  ardour7-lua "$HOST_TESTS/ardour_session.lua" "$SESSION" "$NAME" "$1" "$FORMAT" "${@:2}" \
    >"$WORK/host.log" 2>&1 || fail "the session script failed: $*"
  grep -E '^[A-Za-z]+ [A-Za-z-]+ ' "$WORK/host.log" >"$WORK/host.out" || true
}

# expect_shown TRACK CONTROL VALUE [first]: the last (or first) "show" printed that value for the control.
expect_shown() {
  local got
  got=$(awk -v t="$1" -v c="$2" -v first="${4:-}" \
    '$1 == t && $2 == c && !(first && seen) { v = $3; seen = 1 } END { print v }' "$WORK/host.out")
  [ "$got" = "$3" ] || fail "the host shows $1 $2 = '${got}', expected $3"
}

# render OUT: the session's range through the master bus, as 32-bit float. The export tool itself sometimes
# crashes on a corrupted heap (SIGABRT or SIGSEGV), with or without any plug-in in the session (1 to 2 runs in
# 10 on a busy machine), and now and then hangs after it has begun to write (a few seconds' render that never
# ends; the same session then exports at once): a crash or a hang is tried again, twice at most.
render() {
  local attempt status
  for attempt in 1 2 3; do
    status=0
    timeout -k 5 120 ardour7-export -b float -o "$1" "$SESSION" "$NAME" >"$WORK/export.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && return 0
    [ "$status" -eq 134 ] || [ "$status" -eq 139 ] || [ "$status" -eq 124 ] || break   # SIGABRT, SIGSEGV, hung
    note "the export tool crashed or hung (status $status); again"
  done
  fail "the export failed: $(tail -5 "$WORK/export.log")"
}

# make_input OUT: 2.5 s of the tool's noisy demo (tape hiss, then bells in it), 48 kHz stereo float.
make_input() {
  local p
  "$DENOISE_TOOL" --demo "$WORK/demo.wav" >/dev/null 2>&1 || fail "denoise-lite could not write its demo"
  sox "$WORK/demo.wav" -e floating-point -b 32 "$1" trim 1.5 2.5
  for p in $PREROLLS; do
    sox -n -r 48000 -c 2 -e floating-point -b 32 "$WORK/silence.wav" trim 0 "${p}s"
    sox "$WORK/silence.wav" "$1" -e floating-point -b 32 "$WORK/input-after-$p.wav"
  done
}

# tool_render NAME TOOL-OPTION...: the tool's output for the input as the host feeds it, for each pre-roll.
tool_render() {
  local p
  for p in $PREROLLS; do
    "$DENOISE_TOOL" "$WORK/input-after-$p.wav" "$WORK/$1-$p.wav" --float --block "$HOST_BLOCK" "${@:2}" >/dev/null \
      || fail "denoise-lite failed: ${*:2}"
  done
}

# matches_tool RENDER NAME...: the render equals the mix of the tool's renders, sample for sample, after one of
# the candidate pre-rolls.
matches_tool() {
  local p names
  for p in $PREROLLS; do
    names=("${@:2}")
    if python3 "$HOST_TESTS/session.py" compare "$1" "$p" "${names[@]/%/-$p.wav}" >"$WORK/compare.log"; then
      note "$(cat "$WORK/compare.log") after $p samples of the host's pre-roll"
      return 0
    fi
  done
  return 1
}

# render_equals_tool OUT NAME...: renders the session to OUT and expects it to equal the tool's mix of NAME....
# Under load the export now and then cuts a pre-roll cycle short by a few samples (one run in CI: 16 samples),
# which moves the denoiser's windows against the range, so no candidate fits; that render is made again,
# twice at most. Every accepted render is still equal to the tool's sample for sample.
render_equals_tool() {
  local attempt
  for attempt in 1 2 3; do
    render "$1"
    matches_tool "$@" && return 0
    note "$(cat "$WORK/compare.log") (the host's pre-roll is none of the candidates); rendering again"
  done
  fail "the host's render of $(basename "$1") differs from the tool's after every pre-roll tried, in three renders"
}
