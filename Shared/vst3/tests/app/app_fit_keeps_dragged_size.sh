#!/usr/bin/env bash
# "Fit" in the face's size menu fits the face to the window as it is: a window the person enlarged by dragging
# its corner keeps its size, and opens at that size again at the next start.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

start_app_with_face
window_geometry
start_w=$WIN_W

editor_origin
xdotool mousemove --sync $((ED_X + 846)) $((ED_Y + 33)) click 1
sleep 0.8
xdotool key Down Down Down Down Return   # Fit
sleep 1.5
window_geometry
[ "$WIN_W" -eq "$start_w" ] || fail "choosing Fit resized the window ($start_w -> $WIN_W)"

# The window's bottom right corner, dragged outwards in small steps.
x=$((WIN_X + WIN_W - 2)) y=$((WIN_Y + WIN_H - 2))
xdotool mousemove --sync "$x" "$y" mousedown 1
for i in $(seq 1 10); do
  xdotool mousemove --sync $((x + 20 * i)) $((y + 12 * i))
  sleep 0.05
done
xdotool mouseup 1
sleep 1.5
window_geometry
dragged_w=$WIN_W
[ "$dragged_w" -gt $((start_w + 100)) ] || fail "dragging the corner did not enlarge the window ($start_w -> $dragged_w)"
note "dragged: window width $start_w -> $dragged_w"

close_app
start_app
wait_for 30 face_shown || true
sleep 2
window_geometry
[ $((WIN_W - dragged_w)) -le 4 ] && [ $((dragged_w - WIN_W)) -le 4 ] \
  || fail "the dragged size was not kept with Fit: reopened at width $WIN_W, dragged to $dragged_w"
note "reopened at width $WIN_W"
echo "PASS"
