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


