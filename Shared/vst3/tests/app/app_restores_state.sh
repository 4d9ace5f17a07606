#!/usr/bin/env bash
# A second start restores the parameters saved in "filterState" and the unmuted input, and saves them again.
source "$(dirname "$0")/harness.sh"

start_display
start_jack
state=$("$STATETOOL" encode '<ORVELPLUGIN ui="face text" winScale="1.25" eng=""><PARAM id="reduction" value="31.0"/><PARAM id="threshold" value="-7.0"/><PARAM id="bypass" value="1.0"/></ORVELPLUGIN>')
INPUT_UNMUTED=1 write_settings "$state"
start_app
sleep 1
screenshot "$WORK/unmuted.png"
[ "$(count_colour "$WORK/unmuted.png" "#FAFAD2")" -lt 100 ] || fail "the feedback notice shows with the input unmuted"
close_app
[ "$(settings_value shouldMuteInput)" = "0" ] || fail "the unmuted input was not kept"

expect_saved_state "after the second start" \
  'id="reduction" value="31.0"' 'id="threshold" value="-7.0"' 'id="bypass" value="1.0"' 'ui="face text"'
note "state restored and saved again"
