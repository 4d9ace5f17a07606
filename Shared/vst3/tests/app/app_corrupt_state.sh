#!/usr/bin/env bash
# A corrupt "filterState" is ignored: the application starts at its defaults and keeps running.
source "$(dirname "$0")/harness.sh"

start_display
start_jack
for bad in "12.garbage" "not base64 at all" "$("$STATETOOL" encode '<OTHER x="1"/>')"; do
  write_settings "$bad"
  start_app
  sleep 1
  kill -0 "$APP_PID" || fail "the application died on filterState '$bad'"
  close_app
  expect_saved_state "after starting with '$bad'" 'id="reduction" value="12.0"'
done
note "corrupt states ignored"
