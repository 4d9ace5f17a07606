#!/usr/bin/env bash
# Shared by the application tests: a private X server (Xvfb), a JACK server on the dummy driver, an isolated
# HOME, and the built application. Everything started here is ended by PID when the test exits.
#
# Needs: APP (the standalone executable) in the environment; APP_TITLE names its product when that is not
# the Lite (the window title, the settings file and the JACK client are named after it).
set -euo pipefail

APP_TITLE=${APP_TITLE:-"Virela Denoise Lite"}
WORK=$(mktemp -d /tmp/orvel-app.XXXXXX)
export HOME="$WORK/home"
mkdir -p "$HOME/.config"
SETTINGS="$HOME/.config/$APP_TITLE.settings"
APP_LOG="$WORK/app.log"
_pids=()

fail() { echo "FAIL: $*" >&2; [ -f "$APP_LOG" ] && tail -20 "$APP_LOG" >&2; exit 1; }
note() { echo "-- $*"; }

# Gone, or ended and waiting to be reaped.
process_gone() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# Ends one process: politely, then by force after a grace period in seconds.
_end_process() {
  kill "$1" 2>/dev/null || return 0
  wait_for "$2" process_gone "$1" || kill -9 "$1" 2>/dev/null || true
}

# Last started, first ended. JACK gets time to unregister: a server killed outright leaves its entry in
# JACK's shared registry, and once eight are left no new server starts on this machine.
_cleanup() {
  set +e
  local i
  for ((i=${#_pids[@]}-1; i>=0; i--)); do
    _end_process "${_pids[$i]}" 5
  done
  wait 2>/dev/null
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"
  return 0
}
trap _cleanup EXIT

# wait_for SECONDS COMMAND... : polls COMMAND every 0.1 s until it succeeds.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

start_display() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1280x800x24}" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  _pids+=($!)
  export DISPLAY=":$n"
  wait_for 10 xdpyinfo || fail "Xvfb did not start"
}

# start_jack [again]: "again" starts the server anew for clients still running, which keep the registry open.
start_jack() {
  # A server that was killed outright leaves its entry in JACK's shared registry, and after eight of those no
  # server starts. With no JACK server running at all, nothing there is in use, unless clients of an ended server
  # still run: they hold the registry, and a new one made under them is one they cannot read.
  if [ "${1:-}" != again ] && ! pgrep -x jackd >/dev/null && ! pgrep -x jackdbus >/dev/null; then
    rm -f /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]*-[0-9]* /dev/shm/jack_sem.* 2>/dev/null || true
  fi
  export JACK_DEFAULT_SERVER="orvel$$"
  export JACK_NO_AUDIO_RESERVATION=1
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$WORK/jack.log" 2>&1 &
  _pids+=($!)
  wait_for 10 jack_lsp || fail "JACK did not start"
}

# Writes a settings file that opens the JACK dummy server's ports, and optionally a plug-in state
# (and an unmuted input when INPUT_UNMUTED is set).
write_settings() {
  local filter_state=${1:-}
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    echo '  <VALUE name="audioSetup">'
    echo '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"'
    echo '                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>'
    echo '  </VALUE>'
    [ -z "$filter_state" ] || echo "  <VALUE name=\"filterState\" val=\"$filter_state\"/>"
    [ -z "${INPUT_UNMUTED:-}" ] || echo '  <VALUE name="shouldMuteInput" val="0"/>'
    echo '</PROPERTIES>'
  } >"$SETTINGS"
}

app_window() { xdotool search --name "^$APP_TITLE\$" | head -1; }

start_app() {
  "$APP" >"$APP_LOG" 2>&1 &
  APP_PID=$!
  _pids+=($APP_PID)
  wait_for 30 app_window || fail "the application window did not appear"
  WINDOW=$(app_window)
}

window_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT
}

# Clicks at a point given relative to the application window's top-left corner.
click_in_window() {
  window_geometry
  xdotool mousemove --sync $((WIN_X + $1)) $((WIN_Y + $2)) click 1
}

# Chooses an entry of the title bar's Options menu, by its position below the menu's top.
choose_option() {
  click_in_window 38 13
  sleep 0.5
  window_geometry
  xdotool mousemove --sync $((WIN_X + 110)) $((WIN_Y + $1))
  sleep 0.4
  xdotool click 1
  sleep 0.5
}
OPTION_SETTINGS=24
OPTION_SAVE=56
OPTION_LOAD=78
OPTION_RESET=110

# Answers the framework's own file dialog (centred on the window): types a full path and confirms.
answer_file_dialog() {
  sleep 1
  click_in_window 460 496
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  sleep 0.2
  click_in_window 695 535
  sleep 0.8
}

# Quits as a user does, with the window's close button (top right of the title bar).
# On a busy machine the window may still be settling (placed on the screen, laid out) when the first
# click comes, so a click that did nothing is made again, as a person would.
close_app() {
  local end=$((SECONDS + 20)) next=0
  while kill -0 "$APP_PID" 2>/dev/null; do
    [ $SECONDS -lt $end ] || fail "the application did not quit"
    if [ $SECONDS -ge $next ]; then
      { window_geometry && click_in_window $((WIN_W - 14)) 13; } 2>/dev/null || true
      next=$((SECONDS + 6))
    fi
    sleep 0.1
  done
}

screenshot() {
  import -window root "$1"
}

# Counts the pixels of one colour (#RRGGBB) in a screenshot.
count_colour() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}

settings_value() {
  xmllint --xpath "string(/PROPERTIES/VALUE[@name='$1']/@val)" "$SETTINGS" 2>/dev/null
}

settings_has() {
  xmllint --xpath "/PROPERTIES/VALUE[@name='$1']" "$SETTINGS" >/dev/null 2>&1
}

# The plug-in state stored in the settings file, as XML.
saved_state_xml() {
  "$STATETOOL" decode "$(settings_value filterState)"
}

# Fails unless the saved plug-in state holds every given text; the first argument says when.
expect_saved_state() {
  local when=$1 xml expected; shift
  xml=$(saved_state_xml) || fail "no plug-in state $when"
  for expected in "$@"; do
    echo "$xml" | grep -qF "$expected" || fail "the state $when lacks $expected: $xml"
  done
}
