#!/usr/bin/env bash
# The web view's start-up time with the real face, and the state stream's rate, round trip and CPU
# (printed for the record; the test fails only on a missing page, lost events or a rate far from 30/s).
source "$(dirname "$0")/harness.sh"

start_display
out=$(timeout 120 "$PROBE" 10) || fail "the probe failed: $out"
echo "$out"
value() { echo "$out" | sed -n "s/^$1=//p"; }
[ "$(value stream_sent)" = "$(value stream_received)" ] || fail "events were lost"
rate=$(value stream_rate_hz)
awk -v r="$rate" 'BEGIN { exit !(r > 25 && r < 32) }' || fail "stream rate $rate per second"
echo "PASS"
