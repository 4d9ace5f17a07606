#!/usr/bin/env bash
# The LV2 plug-in's face in the DAW's own window on a (virtual) display: a knob dragged in the face, the face's
# window closed, the session saved; the host's port keeps the edit beside the plug-in's state, and the reopened
# session still has it once the plug-in runs. The DAW's audio engine is stopped before the drag (and stays so up
# to the save), so no block runs through the plug-in and nothing but closing the face can hand the edit to the
# host's port: a port left at the old value is saved beside the new state and sent back by the first block after
# the next load.
# Needs, beside ardour_lib.sh's: APP_TESTS (the application tests' folder, for the display), STATETOOL, CLOSE_WINDOW.
source "$APP_TESTS/harness.sh"
source "$APP_TESTS/editor_lib.sh"
source "$(dirname "$0")/ardour_lib.sh"

# Positions on the DAW's main window, which opens at the top left of the 1280x800 screen.
PROCESSOR_X=330 PROCESSOR_Y=207   # the track's first processor in its mixer strip
WINDOW_MENU_X=299 MENU_Y=12       # the menu bar's Window menu
ENGINE_ITEM_X=346 ENGINE_ITEM_Y=33   # its first entry, the audio engine's setup
SETUP_X=680 SETUP_Y=400           # where the setup window is put, clear of the strip and of the knob
ENGINE_BUTTON_X=530 ENGINE_BUTTON_Y=351   # its Stop button, from its corner
KNOB_X=214 KNOB_Y=435             # the Reduction knob, in the face's own pixels

# The DAW's first start asks nothing: its new-user questions count as answered, its engine starts on the dummy
# backend the session tool uses, and the locked-memory warning is off.
prepare_daw_config() {
  local dir="$HOME/.config/ardour7"
  mkdir -p "$dir"
  touch "$dir/.a7"
  cat >"$dir/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="Silence" input-device="" output-device="" sample-rate="48000"
               buffer-size="1024" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output=""
               active="1" use-buffered-io="0" midi-option="" lru="1"><MIDIDevices/></State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <no-memory-warning/>\n</instant>\n' >"$dir/instant.xml"
}

daw_window() { xdotool search --name "^[*]?$NAME - Ardour\$" | head -1; }
plugin_window() { xdotool search --name "^A: Virela Denoise Lite " | head -1; }
setup_window() { xdotool search --name "^Audio/MIDI Setup\$" | head -1; }
face_helper() { pgrep -P "$DAW_PID" -x orvel-webview-h | head -1; }
face_open() { [ -n "$(plugin_window)" ] && [ -n "$(face_helper)" ]; }
face_closed() { [ -z "$(face_helper)" ]; }

# The mixer strip's processor shows its window on a double-click. On a busy machine the first double-click may
# come before the strip is drawn: one that did nothing is made again.
open_face() {
  local attempt
  for attempt in 1 2 3; do
    xdotool mousemove --sync "$PROCESSOR_X" "$PROCESSOR_Y" click --repeat 2 --delay 80 1
    wait_for 20 plugin_window && break
  done
  wait_for 30 face_open
}

# The engine's state as the setup window shows it, beside its Stop button.
engine_state_shot() {
  screenshot "$WORK/setup.png"
  convert "$WORK/setup.png" -crop "120x30+$((SETUP_X + 400))+$((SETUP_Y + 35))" +repage "$WORK/$1"
}
engine_state_changed() {
  engine_state_shot now.png
  [ "$(compare -metric AE "$WORK/running.png" "$WORK/now.png" null: 2>&1 || true)" -gt 50 ]
}

# Clicks the setup window's Stop button and waits for the state shown beside it to change. (The DAW saves with its
# engine stopped; starting it again there now and then ends the DAW, failing to register its ports.)
stop_engine() {
  engine_state_shot running.png
  xdotool mousemove --sync $((SETUP_X + ENGINE_BUTTON_X)) $((SETUP_Y + ENGINE_BUTTON_Y)) click 1
  wait_for 20 engine_state_changed
}

# The Reduction value in the plug-in's state as the host saved it last.
saved_reduction() {
  local newest text
  newest=$(ls -d "$SESSION"/plugins/*/state* | sort -V | tail -1)
  text=$(sed -n 's/.*StateString> "\(.*\)"/\1/p' "$newest/state.ttl")
  "$STATETOOL" decode "$text" | sed -n 's/.*<PARAM id="reduction" value="\([^"]*\)".*/\1/p'
}

command -v ardour >/dev/null || fail "the DAW (ardour) is not installed"
install_plugin
prepare_daw_config
host new track=A show save
expect_shown A Reduction 12
note "a session with the plug-in on track A at Reduction 12 dB"

start_display
nice -n 10 ardour -n -a "$SESSION/$NAME.ardour" >"$WORK/daw.log" 2>&1 &
DAW_PID=$!
_pids+=($DAW_PID)
wait_for 60 daw_window || fail "the DAW's window did not appear: $(tail -5 "$WORK/daw.log")"
xdotool windowfocus --sync "$(daw_window)" key alt+m
open_face || fail "the plug-in's window did not open from the mixer strip"
# Beside the mixer strip; the face fills the window below the host's own bar, as the editor fills the
# application's window, so editor_lib.sh's positions hold in it.
WINDOW=$(plugin_window)
xdotool windowmove --sync "$WINDOW" 380 100
wait_for 30 face_shown || fail "the face did not appear in the plug-in's window"
note "the face is shown in the DAW's plug-in window"

xdotool mousemove --sync "$WINDOW_MENU_X" "$MENU_Y" click 1
sleep 0.5
xdotool mousemove --sync "$ENGINE_ITEM_X" "$ENGINE_ITEM_Y" click 1
wait_for 20 setup_window || fail "the DAW's audio setup did not open"
xdotool windowmove --sync "$(setup_window)" "$SETUP_X" "$SETUP_Y"
sleep 0.5
stop_engine || fail "the DAW's audio engine did not stop"
note "the DAW's audio engine stopped"

screenshot "$WORK/before.png"
drag_vertically "$KNOB_X" "$KNOB_Y" -60
# The drag reaches the plug-in through the face's bridge on the host's next UI calls.
sleep 2
screenshot "$WORK/after.png"
editor_origin
editor_crop "$WORK/before.png" $((KNOB_X - 45)) $((KNOB_Y - 40)) 90 110 "$WORK/knob-before.png"
editor_crop "$WORK/after.png" $((KNOB_X - 45)) $((KNOB_Y - 40)) 90 110 "$WORK/knob-after.png"
[ "$(compare -metric AE "$WORK/knob-before.png" "$WORK/knob-after.png" null: 2>&1 || true)" -gt 200 ] \
  || fail "the Reduction knob did not move under the drag"
"$CLOSE_WINDOW" "$WINDOW" || fail "could not ask the plug-in's window to close"
wait_for 20 face_closed || fail "the plug-in's window did not close"
note "Reduction dragged up in the face, the face's window closed"

saved_at=$(stat -c %y "$SESSION/$NAME.ardour")
xdotool windowfocus --sync "$(daw_window)" key ctrl+s
wait_for 30 bash -c "[ \"\$(stat -c %y '$SESSION/$NAME.ardour')\" != '$saved_at' ]" || fail "the DAW did not save"
_end_process "$DAW_PID" 20
edited=$(saved_reduction)
[ -n "$edited" ] && awk -v v="$edited" 'BEGIN { exit !(v > 13) }' \
  || fail "the plug-in's saved state has Reduction '$edited', not the dragged value"
note "the session saved: the plug-in's state has Reduction $edited"

host open show save
expect_shown A Reduction "$(printf '%.6g' "$edited")"
[ "$(saved_reduction)" = "$edited" ] \
  || fail "after the plug-in ran again its state has Reduction $(saved_reduction), not $edited"
note "reopened: the host's port and the plug-in's state both keep Reduction $edited"
echo "PASS"
