#!/usr/bin/env bash
# The face's CPU cost in the standalone application: under a private X server (software rendering) and a JACK
# dummy server, the application opens at each window scale given (default 1 and 1.5); the CPU time of the web
# view helper and its WebKit processes (and of the application itself) is read from /proc over FACE_SECONDS
# (default 15) at rest (no sound), then again while a JACK client plays pink noise into the input.
# Figures are percent of one core.
#
# FACE_SHOTS=DIR keeps a screenshot of the editor from each measurement.
#
# Needs: APP, STATETOOL, JACKPLAY and APP_TESTS (the application tests' folder) in the environment
# (scripts/bench face sets them).
set -euo pipefail
export XVFB_SCREEN=1920x1200x24
source "$APP_TESTS/harness.sh"
source "$APP_TESTS/editor_lib.sh"

seconds=${FACE_SECONDS:-15}
scales=(${FACE_SCALES:-1 1.5})

start_display
start_jack
sox -R -n -r 48000 -c 2 -e floating-point -b 32 "$WORK/noise.wav" synth $((seconds + 20)) pinknoise gain -20

# Total CPU seconds of a process and every process below it.
tree_seconds() {
  local total=0 p
  for p in $(tree_pids "$1"); do total=$(awk -v a="$total" -v b="$(cpu_seconds "$p")" 'BEGIN { print a + b }'); done
  echo "$total"
}
tree_pids() {
  local p
  echo "$1"
  for p in $(pgrep -P "$1"); do tree_pids "$p"; done
}

# measure LABEL: prints the face's and the application's share of one core over the measuring time, and the
# face's split between the helper itself and the web view's own processes.
measure() {
  local helper face0 app0 own0 face1 app1 own1
  helper=$(helper_pid)
  [ -n "$helper" ] || fail "no web view helper"
  face0=$(tree_seconds "$helper"); app0=$(cpu_seconds "$APP_PID"); own0=$(cpu_seconds "$helper")
  sleep "$seconds"
  if [ -n "${FACE_SHOTS:-}" ]; then
    mkdir -p "$FACE_SHOTS"
    screenshot "$WORK/shot.png"

    cp "$WORK/shot.png" "$FACE_SHOTS/$(echo "$1" | tr -c 'a-z0-9\n' '-').png"
  fi
  face1=$(tree_seconds "$helper"); app1=$(cpu_seconds "$APP_PID"); own1=$(cpu_seconds "$helper")
  awk -v l="$1" -v f0="$face0" -v f1="$face1" -v a0="$app0" -v a1="$app1" -v h0="$own0" -v h1="$own1" -v s="$seconds" \
    'BEGIN { f = (f1 - f0) * 100 / s; h = (h1 - h0) * 100 / s
             printf "%-22s face (helper + web process) %5.1f %% (%4.1f + %4.1f)   application %5.1f %%\n", l, f, h, f - h, (a1 - a0) * 100 / s }'
}

for scale in "${scales[@]}"; do
  write_settings "$("$STATETOOL" encode "<ORVELPLUGIN winScale=\"$scale\"/>")"
  unmute_input
  start_app
  wait_for 30 face_shown || fail "the face did not appear"
  sleep 3
  measure "$(awk -v s="$scale" 'BEGIN { printf "%g %%", s * 100 }') at rest"

  "$JACKPLAY" "$WORK/noise.wav" "$WORK/recorded.wav" -n face_noise -t 0 \
    -o "$APP_TITLE:in_1" -o "$APP_TITLE:in_2" -i "$APP_TITLE:out_1" -i "$APP_TITLE:out_2" >"$WORK/jackplay.log" 2>&1 &
  player=$!
  _pids+=($player)
  sleep 3
  measure "$(awk -v s="$scale" 'BEGIN { printf "%g %%", s * 100 }') live (pink noise)"
  kill "$player" 2>/dev/null || true
  close_app
done
