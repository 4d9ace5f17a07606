#!/usr/bin/env bash
# The Options menu: a state saved to a file, "Reset to default state", the file loaded back, and a corrupt
# file loaded without effect.
source "$(dirname "$0")/harness.sh"

start_display
start_jack
state=$("$STATETOOL" encode '<ORVELPLUGIN ui="face text" eng=""><PARAM id="reduction" value="31.0"/><PARAM id="threshold" value="-7.0"/><PARAM id="bypass" value="0.0"/></ORVELPLUGIN>')
write_settings "$state"
start_app
sleep 1

choose_option $OPTION_SAVE
answer_file_dialog "$WORK/saved.state"
[ -f "$WORK/saved.state" ] || fail "no state file written"
"$STATETOOL" file "$WORK/saved.state" | grep -qF 'id="reduction" value="31.0"' || fail "the state file lacks the parameters"
note "state saved to a file"

choose_option $OPTION_RESET
sleep 1
close_app
expect_saved_state "after reset" 'id="reduction" value="12.0"' 'id="threshold" value="4.0"' 'ui=""'
note "reset to defaults"

start_app
sleep 1
choose_option $OPTION_LOAD
answer_file_dialog "$WORK/saved.state"
head -c 300 /dev/urandom >"$WORK/corrupt.state"
choose_option $OPTION_LOAD
answer_file_dialog "$WORK/corrupt.state"
kill -0 "$APP_PID" || fail "the application died loading a corrupt state file"
close_app
expect_saved_state "after loading" 'id="reduction" value="31.0"' 'id="threshold" value="-7.0"' 'ui="face text"'
note "state loaded from the file; the corrupt file changed nothing"
