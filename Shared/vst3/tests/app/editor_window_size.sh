#!/usr/bin/env bash
# The face's window-size menu resizes the application's window through the editor, the scale is saved
# with the state, and the page's own choice survives a restart in the web view's data folder.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

start_app_with_face
window_geometry
[ "$WIN_W" -ge 900 ] || fail "the window is narrower than the editor at 100 % ($WIN_W)"
full_w=$WIN_W

# The menu sits at the top right of the face; 75 % is two entries above 100 %.
editor_origin
xdotool mousemove --sync $((ED_X + 846)) $((ED_Y + 33)) click 1
sleep 0.8
xdotool key Up Up Return
narrower() { window_geometry; [ $((full_w - WIN_W)) -ge 200 ]; }
wait_for 10 narrower || fail "the window did not shrink after choosing 75 % (width $WIN_W)"
note "75 %: window width $full_w -> $WIN_W"

close_app
saved_state_xml | grep -q 'winScale="0.75"' || fail "the saved scale is not 0.75: $(saved_state_xml)"
note "scale 0.75 saved with the state"

# Without the saved scale the editor opens at 100 %; the page's choice, kept in its local storage in the
# data folder, asks for 75 % again.
[ -n "$(find "$HOME/.config/Orvel Audios/WebView" -path '*localstorage*' -type f)" ] || fail "no local storage in the data folder"
write_settings "$("$STATETOOL" encode "$(saved_state_xml | sed 's/ winScale="[^"]*"//')")"
start_app
wait_for 30 face_shown || true
wait_for 10 narrower || fail "the page's stored size was not applied after a restart (width $WIN_W)"
note "reopened without a saved scale: the page asked for 75 % again (width $WIN_W)"
echo "PASS"
