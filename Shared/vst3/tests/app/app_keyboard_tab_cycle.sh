#!/usr/bin/env bash
# The keyboard in the application: Tab goes round every control of the face and the window's Options button
# (On/Off, size menu, Reduction, Sensitivity, Options, then the face again), handed between the window and the
# embedded page both ways; Shift+Tab goes round the other way, coming into the face at its last control; arrow
# keys stay with the face.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

FOCUS_RING="#3D8BFD"   # the window's buttons show the keyboard focus with this ring

start_display
start_jack
write_settings
unmute_input
start_app
wait_for 30 face_shown || fail "the face did not appear"
sleep 1
xdotool windowfocus --sync "$WINDOW"   # as a window manager does for the window clicked or opened

# Into the face by a click on its scene (no control there), then the pointer out of the way.
editor_origin
xdotool mousemove --sync $((ED_X + 450)) $((ED_Y + 200)) click 1
sleep 0.3
xdotool mousemove --sync 1 1
# One key every two seconds, as a person reads the focus: the page's move to its first or last control, when
# the keyboard comes back to it, runs in the page's own time, and a busy machine can keep it waiting.
keys() { local k; for k in "$@"; do xdotool key "$k"; sleep 2; done; }
options_ring() {
  screenshot "$WORK/ring.png"
  window_geometry
  convert "$WORK/ring.png" -crop "80x30+${WIN_X}+${WIN_Y}" +repage "$WORK/title.png"
  count_colour "$WORK/title.png" "$FOCUS_RING"
}
param() { saved_state_xml | grep -o "id=\"$1\" value=\"[^\"]*\"" | sed 's/.*value="\([^"]*\)"/\1/'; }

# The Sensitivity knob (the face's last control) as it looks without the focus.
sensitivity_shot() { screenshot "$WORK/s.png"; editor_origin; editor_crop "$WORK/s.png" 611 424 80 80 "$1"; }
sensitivity_shot "$WORK/sens-plain.png"
options_focused() { [ "$(options_ring)" -gt 20 ]; }
options_unfocused() { [ "$(options_ring)" -lt 5 ]; }
sensitivity_focused() {
  sensitivity_shot "$WORK/sens-focused.png"
  local changed
  changed=$(compare -metric AE "$WORK/sens-plain.png" "$WORK/sens-focused.png" null: 2>&1 || true)
  [ "${changed%% *}" -gt 50 ]
}
# Each hand-over between the window and the page is waited for before the next key: on a busy machine the page
# can take a while to take or give up the keyboard, and a key sent meanwhile would land on the other side.
keys Tab Tab Tab        # Reduction, Sensitivity, Options
wait_for 10 options_focused || fail "Tab after the face's last control did not reach the window's Options button"
note "Tab: the face's last control hands over to Options"

keys Tab                # On/Off
wait_for 10 options_unfocused || fail "Options kept the focus after Tab"
keys Tab Tab Up Up Up   # size menu, Reduction: raised three steps

keys shift+Tab shift+Tab shift+Tab   # size menu, On/Off, Options
wait_for 10 options_focused || fail "Shift+Tab at the face's first control did not reach Options"
keys shift+Tab   # the face's last control
wait_for 10 options_unfocused || fail "Options kept the focus after Shift+Tab"
wait_for 10 sensitivity_focused || fail "Shift+Tab from Options did not bring the focus to Sensitivity"
keys Down Down   # Sensitivity lowered: the arrows stay in the page
note "Shift+Tab: Options hands back to the face's last control"

close_app
reduction=$(param reduction) threshold=$(param threshold)
note "saved: reduction $reduction dB, sensitivity $threshold dB"
awk -v r="$reduction" 'BEGIN { exit !(r > 12.0) }' || fail "after the Tab round Reduction did not take the keys ($reduction)"
awk -v t="$threshold" 'BEGIN { exit !(t < 4.0) }' || fail "after Shift+Tab Sensitivity did not take the keys ($threshold)"
echo "PASS"
