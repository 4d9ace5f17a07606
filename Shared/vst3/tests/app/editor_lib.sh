# Helpers for the editor's application tests (sourced after harness.sh). Positions are in the editor's
# own pixels at 100 %, measured from its top-left corner.

EDITOR_W=900
EDITOR_H=560

# Opens the input, so that a JACK source reaches the engine and the meters.
unmute_input() {
  sed -i 's#</PROPERTIES>#  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>#' "$SETTINGS"
}

# The editor fills the window's bottom EDITOR_H rows, centred across its width.
editor_origin() {
  window_geometry
  ED_X=$((WIN_X + (WIN_W - EDITOR_W) / 2))
  ED_Y=$((WIN_Y + WIN_H - EDITOR_H - 3))
}

# editor_crop FILE X Y W H OUT: a part of a root screenshot, in editor coordinates.
editor_crop() {
  convert "$1" -crop "${4}x${5}+$((ED_X + $2))+$((ED_Y + $3))" +repage "$6"
}

unique_colours() { convert "$1" -format '%k' info:; }

# The face is drawn when its scene shows hundreds of colours; the background or a message shows few.
face_shown() {
  local shot="$WORK/probe.png"
  screenshot "$shot"
  editor_origin
  editor_crop "$shot" 40 80 820 280 "$WORK/probe-scene.png"
  [ "$(unique_colours "$WORK/probe-scene.png")" -gt 300 ]
}

# A first start on a fresh display and JACK server, up to the face drawn (settings as write_settings makes them).
start_app_with_face() {
  start_display
  start_jack
  write_settings
  start_app
  wait_for 30 face_shown || fail "the face did not appear"
}

helper_pid() { pgrep -P "$APP_PID" -x orvel-webview-h | head -1; }
web_process_pid() { pgrep -P "$(helper_pid)" -f WebKitWebProcess | head -1; }

# Drags from an editor point by DY pixels (negative is up), in small steps as a hand would.
drag_vertically() {
  editor_origin
  local x=$((ED_X + $1)) y=$((ED_Y + $2)) dy=$3 i
  xdotool mousemove --sync "$x" "$y" mousedown 1
  for i in $(seq 1 10); do
    xdotool mousemove --sync "$x" $((y + dy * i / 10))
    sleep 0.03
  done
  xdotool mouseup 1
}

# Seconds of CPU (user + system) a process has used, children that ended included.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15 + $16 + $17) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0
}



SETTINGS_TITLE="Audio/MIDI Settings"
settings_window() { xdotool search --name "^$SETTINGS_TITLE\$" | head -1; }

# Opens the settings with the "Settings..." button of the notice bar whose middle is ABOVE pixels above the
# editor (15, the bar just above it, by default).
open_settings_from_notice() {
  window_geometry
  click_in_window $((WIN_W - 45)) $((WIN_H - EDITOR_H - 3 - ${1:-15}))
  wait_for 10 settings_window || fail "the settings did not open"
  sleep 0.5
}

# Clicks the "Mute audio input" toggle at the top of the settings, then closes them with Escape.
toggle_mute_in_settings() {
  local dialog X Y WIDTH HEIGHT SCREEN
  dialog=$(settings_window)
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove --sync $((X + WIDTH * 35 / 100 + 15)) $((Y + 24)) click 1
  sleep 0.5
  xdotool key Escape
  wait_for 10 bash -c "! xdotool search --name '^$SETTINGS_TITLE\$' >/dev/null" || fail "the settings did not close"
  sleep 1
}

# Pixels of the framework's grey behind an embedded window: the part of the editor the face does not cover.
uncovered_pixels() {
  window_geometry
  convert "$1" -crop "${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}" +repage "$WORK/window.png"
  count_colour "$WORK/window.png" "#D3D3D3"
}
