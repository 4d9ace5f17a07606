#!/usr/bin/env bash
# A first start: the window opens with the input muted and the feedback notice shown, the JACK ports exist and
# are connected, and closing the window writes the settings the next start needs.
source "$(dirname "$0")/harness.sh"

start_display
start_jack
write_settings
start_app

wait_for 20 bash -c 'jack_lsp | grep -q "^$0:"' "$APP_TITLE" || fail "no JACK ports for the application"
wait_for 20 bash -c 'jack_lsp -c | grep -A1 "^$0:out_1" | grep -q "system:playback"' "$APP_TITLE" \
  || fail "the output is not connected: $(jack_lsp -c)"
note "JACK ports present and connected"

sleep 1
screenshot "$WORK/first.png"
notice=$(count_colour "$WORK/first.png" "#FAFAD2")
[ "$notice" -gt 2000 ] || fail "no feedback notice bar (found $notice notice pixels)"
note "feedback notice visible ($notice pixels)"

close_app
for key in filterState audioSetup shouldMuteInput windowX windowY; do
  settings_has "$key" || fail "the settings file lacks $key"
done
[ "$(settings_value shouldMuteInput)" = "1" ] || fail "input not muted by default"
saved_state_xml | grep -q '<ORVELPLUGIN' || fail "filterState does not hold the plug-in state"
note "settings written on close"
