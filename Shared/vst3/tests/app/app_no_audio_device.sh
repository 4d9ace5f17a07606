#!/usr/bin/env bash
# No audio device: started with no JACK server (and no sound card), the window says that no audio device is
# running and the settings say how to choose one; once the server starts the application opens it by itself;
# the server ended while the application runs brings the notice back, and started again, the ports and their
# connections come back with it.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

NO_DEVICE_COLOUR="#FFE4E1"   # the no-device notice bar
STATUS_COLOUR="#5A1E1E"      # the no-device line in the settings

notice_pixels() { screenshot "$WORK/shot.png"; count_colour "$WORK/shot.png" "$NO_DEVICE_COLOUR"; }
notice_shown() { [ "$(notice_pixels)" -gt 2000 ]; }
notice_gone() { [ "$(notice_pixels)" -lt 100 ]; }
ports_connected() {
  jack_lsp -c 2>/dev/null | awk '/^Virela Denoise Lite:out_1$/ { f = 1; next } /^[^ \t]/ { f = 0 } f' | grep -q "system:playback"
}

start_display
export JACK_DEFAULT_SERVER="orvel$$"   # the server start_jack starts later
write_settings
start_app
wait_for 20 notice_shown || fail "no notice that no audio device is running"
wait_for 30 face_shown || fail "the face does not show without an audio device"
note "no server at start: the face and the no-device notice show"

# The notice's own button opens the settings, which say the same; the bar sits above the muted-input one.
open_settings_from_notice 45
screenshot "$WORK/settings.png"
status=$(count_colour "$WORK/settings.png" "$STATUS_COLOUR")
[ "$status" -gt 3000 ] || fail "the settings do not say that no device is running ($status pixels)"
xdotool key Escape
wait_for 10 bash -c "! xdotool search --name '^$SETTINGS_TITLE\$'" || fail "the settings did not close"
note "the settings say so too ($status pixels of the line)"

start_jack
wait_for 20 ports_connected || fail "the application did not open the JACK server once it started: $(jack_lsp -c)"
wait_for 10 notice_gone || fail "the notice stays with the device running"
note "server started: ports connected, notice gone"

jack_pid=${_pids[-1]}
kill "$jack_pid"
wait_for 10 process_gone "$jack_pid" || fail "the JACK server did not end"
wait_for 20 notice_shown || fail "no notice after the server ended"
kill -0 "$APP_PID" || fail "the application ended with the server"
note "server ended: the application runs on and shows the notice"

start_jack again
wait_for 20 ports_connected || fail "the application did not reconnect to the restarted server: $(jack_lsp -c)"
wait_for 10 notice_gone || fail "the notice stays after reconnecting"
note "server started again: reconnected"

close_app
grep -q 'deviceType="JACK"' "$SETTINGS" || fail "the JACK setup was not kept: $(cat "$SETTINGS")"
echo "PASS"
