#!/usr/bin/env bash
# On a 1400 x 900 screen, 150 % from the face's size menu would make the window (title bar, notice and editor)
# taller than the screen: the window stays on the work area with its title bar and the size menu in reach,
# and the face fits the editor it gets.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

XVFB_SCREEN=1400x900x24
SCREEN_W=1400 SCREEN_H=900
start_app_with_face
window_geometry
start_w=$WIN_W

choose_size() {
  editor_origin
  xdotool mousemove --sync $((ED_X + 846)) $((ED_Y + 33)) click 1
  sleep 0.8
  xdotool key "$@" Return
}
grown() { window_geometry; [ "$WIN_W" -gt $((start_w + 200)) ]; }

choose_size Down Down Down   # 150 %
wait_for 10 grown || fail "the window did not grow for 150 % (width $WIN_W)"
sleep 1
window_geometry
note "150 %: window at $WIN_X,$WIN_Y, $WIN_W x $WIN_H"
[ "$WIN_X" -ge 0 ] && [ "$WIN_Y" -ge 0 ] || fail "the window's top left is off the screen ($WIN_X,$WIN_Y)"
[ $((WIN_X + WIN_W)) -le $SCREEN_W ] && [ $((WIN_Y + WIN_H)) -le $SCREEN_H ] \
  || fail "the window reaches past the screen: $WIN_X,$WIN_Y, $WIN_W x $WIN_H on $SCREEN_W x $SCREEN_H"
[ "$WIN_W" -lt 1358 ] || fail "the editor was not brought down to fit (window width $WIN_W)"

# The face fills the smaller editor: no grey of an uncovered editor, and the scene is drawn.
screenshot "$WORK/fitted.png"
grey=$(uncovered_pixels "$WORK/fitted.png")
[ "$grey" -lt 100 ] || fail "$grey pixels of the editor are not covered by the face"
convert "$WORK/fitted.png" -crop "$((WIN_W / 2))x$((WIN_H / 4))+$((WIN_X + WIN_W / 4))+$((WIN_Y + WIN_H / 4))" +repage "$WORK/scene.png"
[ "$(unique_colours "$WORK/scene.png")" -gt 300 ] || fail "no face in the fitted window"

# The title bar's Options menu is in reach: it opens where it is clicked.
choose_option $OPTION_SETTINGS
wait_for 10 settings_window || fail "the Options menu could not be used"
note "window on the screen, face fitted, Options menu in reach"
echo "PASS"
