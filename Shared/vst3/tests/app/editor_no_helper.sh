#!/usr/bin/env bash
# The application without its web view helper beside it: the editor shows a short message instead of
# the face, audio runs, and closing the window still saves the state.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

mkdir -p "$WORK/bare"
cp "$APP" "$WORK/bare/"
APP="$WORK/bare/$(basename "$APP")"
[ ! -e "$WORK/bare/orvel-webview-helper" ] || fail "the helper was copied too"

start_display
start_jack
write_settings
start_app
sleep 2
kill -0 "$APP_PID" || fail "the application ended without its helper"
screenshot "$WORK/bare.png"; editor_origin
editor_crop "$WORK/bare.png" 0 200 900 160 "$WORK/message.png"
[ "$(count_colour "$WORK/message.png" "#050506")" -gt 100000 ] || fail "the editor area is not the plain background"
[ "$(unique_colours "$WORK/message.png")" -gt 3 ] || fail "no message in the editor area"
note "message shown in place of the face"

wait_for 10 bash -c 'jack_lsp | grep -q "^Virela Denoise Lite:out_1"' || fail "no audio ports"
jack_lsp -c | awk '/^Virela Denoise Lite:out_1$/ { f = 1; next } /^[^ \t]/ { f = 0 } f' | grep -q "system:playback" \
  || fail "the output is not connected"
note "audio ports present and connected"

close_app
saved_state_xml | grep -q '<ORVELPLUGIN' || fail "no plug-in state saved on close"
note "state saved on close"
echo "PASS"
