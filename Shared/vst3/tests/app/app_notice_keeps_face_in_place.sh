#!/usr/bin/env bash
# The feedback notice shown and hidden above the editor: the face moves with the editor at once, neither cut off
# under the window's edge with a grey strip above it (unmuted), nor drawn over the notice (muted again).
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

start_app_with_face
sleep 1
screenshot "$WORK/muted.png"
[ "$(count_colour "$WORK/muted.png" "#FAFAD2")" -gt 2000 ] || fail "no feedback notice at start"

open_settings_from_notice
toggle_mute_in_settings
screenshot "$WORK/unmuted.png"
[ "$(count_colour "$WORK/unmuted.png" "#FAFAD2")" -lt 100 ] || fail "the notice still shows after unmuting"
grey=$(uncovered_pixels "$WORK/unmuted.png")
[ "$grey" -lt 100 ] || fail "unmuted: $grey pixels of the editor are not covered by the face"
wait_for 10 face_shown || fail "unmuted: the face is not where the editor is"
note "unmuted: the face fills the editor ($grey uncovered pixels)"

choose_option $OPTION_SETTINGS
wait_for 10 settings_window || fail "the settings did not open from the menu"
toggle_mute_in_settings
screenshot "$WORK/muted-again.png"
notice=$(count_colour "$WORK/muted-again.png" "#FAFAD2")
[ "$notice" -gt 2000 ] || fail "muted again: the notice is hidden ($notice pixels)"
grey=$(uncovered_pixels "$WORK/muted-again.png")
[ "$grey" -lt 100 ] || fail "muted again: $grey pixels of the editor are not covered by the face"
note "muted again: the notice shows ($notice pixels) and the face is below it"
echo "PASS"
