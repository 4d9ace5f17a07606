#!/usr/bin/env bash
# The face in the application: the page appears (start-up time measured), a knob dragged with the pointer
# changes the saved parameter, the state stream moves the meters while audio plays, a killed web process
# is reloaded, a killed helper leaves a message and the audio running, the face comes back when the app
# is opened again, and the helper ends with the application.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

start_display
start_jack
write_settings
unmute_input

t0=$(date +%s%N)
start_app
t_window=$(date +%s%N)
wait_for 30 face_shown || { screenshot "$WORK/noface.png"; fail "the face did not appear"; }
t_face=$(date +%s%N)
note "window after $(( (t_window - t0) / 1000000 )) ms, face after $(( (t_face - t0) / 1000000 )) ms"
screenshot "$WORK/face.png"

# A knob: dragging Reduction up raises it from its default of 12 dB.
sleep 1
drag_vertically 215 437 -60
note "dragged the Reduction knob"

# Audio through the input: the input and output meters follow the state stream (and stand still in silence).
meter_frames() {
  local i
  for i in $(seq 1 "$1"); do
    screenshot "$WORK/m.png"; editor_origin
    editor_crop "$WORK/m.png" 36 392 22 120 "$WORK/meter-in.png"
    editor_crop "$WORK/m.png" 808 392 40 120 "$WORK/meter-out.png"
    convert "$WORK/meter-in.png" "$WORK/meter-out.png" +append rgb:- | md5sum   # pixels only: PNGs carry dates
    sleep 0.12
  done | sort -u | wc -l
}
wait_for 10 bash -c 'jack_lsp | grep -q "^Virela Denoise Lite:in_1"' || fail "no input port"
still=$(meter_frames 4)
[ "$still" -eq 1 ] || fail "the meters move in silence ($still distinct frames of 4)"
jack_metro -n click -b 300 -f 660 -D 60 >"$WORK/metro.log" 2>&1 &
_pids+=($!)
wait_for 10 bash -c 'jack_lsp | grep -q "^click:"' || fail "jack_metro did not start"
src=$(jack_lsp | grep "^click:" | head -1)
jack_connect "$src" "Virela Denoise Lite:in_1"
jack_connect "$src" "Virela Denoise Lite:in_2"
sleep 1
distinct=$(meter_frames 8)
[ "$distinct" -ge 3 ] || fail "the meters did not move while audio played ($distinct distinct frames of 8)"
note "meters moving: $distinct distinct frames of 8"

# CPU of the host, the helper and its web processes while the stream runs.
helper=$(helper_pid)
[ -n "$helper" ] || fail "no web view helper process"
procs="$APP_PID $helper $(pgrep -P "$helper" | tr '\n' ' ')"
declare -A before
for p in $procs; do before[$p]=$(cpu_seconds "$p"); done
sleep 10
for p in $procs; do
  note "CPU over 10 s, $(cat /proc/$p/comm 2>/dev/null): $(awk -v a="${before[$p]}" -v b="$(cpu_seconds "$p")" 'BEGIN { printf "%.1f", (b - a) * 10 }') % of one core"
done

# A crashed web process: the helper reloads the page.
web=$(web_process_pid)
[ -n "$web" ] || fail "no web process"
kill -9 "$web"
sleep 0.5
wait_for 20 face_shown || fail "the face did not come back after the web process was killed"
note "web process killed: the page came back"

# A crashed helper: the editor shows a message, the application and its audio go on.
kill -9 "$helper"
# The editor notices the lost helper on its next message-thread turn; a busy machine may take a while.
message_shown() {
  screenshot "$WORK/nohelper.png"; editor_origin
  editor_crop "$WORK/nohelper.png" 0 200 900 160 "$WORK/message.png"
  [ "$(unique_colours "$WORK/message.png")" -gt 3 ]
}
wait_for 10 message_shown || true
kill -0 "$APP_PID" || fail "the application died with its helper"
screenshot "$WORK/nohelper.png"; editor_origin
editor_crop "$WORK/nohelper.png" 40 80 820 280 "$WORK/nohelper-scene.png"
[ "$(unique_colours "$WORK/nohelper-scene.png")" -lt 300 ] || fail "the face still shows after its helper died"
editor_crop "$WORK/nohelper.png" 0 200 900 160 "$WORK/message.png"
[ "$(count_colour "$WORK/message.png" "#050506")" -gt 100000 ] || fail "the editor area is not the plain background"
[ "$(unique_colours "$WORK/message.png")" -gt 3 ] || fail "no message in the editor area"
jack_lsp -c | awk '/^Virela Denoise Lite:in_1$/ { f = 1; next } /^[^ \t]/ { f = 0 } f' | grep -q "click:" \
  || fail "the audio connections were lost"
note "helper killed: message shown, application alive"

close_app
state=$(saved_state_xml)
reduction=$(echo "$state" | grep -o '<PARAM id="reduction" value="[^"]*"' | grep -o 'value="[^"]*"' | tr -dc '0-9.')
[ -n "$reduction" ] || fail "no reduction in the saved state: $state"
awk -v r="$reduction" 'BEGIN { exit !(r > 12.5) }' || fail "the knob drag did not raise Reduction (saved $reduction)"
echo "$state" | grep -q 'winScale="1' || fail "no window scale in the saved state: $state"
note "saved Reduction $reduction dB after the drag"

# Opened again: the face comes back; killing the application takes the helper with it.
start_app
wait_for 30 face_shown || fail "the face did not appear when the application was opened again"
helper=$(helper_pid)
kill -9 "$APP_PID"
t_kill=$(date +%s%N)
wait_for 5 process_gone "$helper" || fail "the helper outlived the application"
note "reopened with the face; the helper ended $(( ($(date +%s%N) - t_kill) / 1000000 )) ms after the application"
echo "PASS"
