#!/usr/bin/env bash
# The LV2 plug-in's editor in a real host (jalv.gtk3): the helper is found beside the plug-in's shared
# object inside its bundle, the face appears, and the helper ends with the host.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/editor_lib.sh"

command -v jalv.gtk3 >/dev/null || fail "jalv.gtk3 is not installed"
[ -f "$LV2_BUNDLE/orvel-webview-helper" ] || fail "no helper inside the LV2 bundle"
export LV2_PATH
LV2_PATH=$(dirname "$LV2_BUNDLE")
uri=$(sed -n 's/^<\(https:[^>]*\)>$/\1/p' "$LV2_BUNDLE/manifest.ttl" | head -1)
[ -n "$uri" ] || fail "no plug-in URI in the bundle's manifest"

start_display
start_jack
jalv.gtk3 -n orvel_lv2 "$uri" >"$WORK/jalv.log" 2>&1 &
host=$!
_pids+=($host)

host_face() {
  screenshot "$WORK/host.png"
  [ "$(unique_colours "$WORK/host.png")" -gt 300 ]
}
wait_for 30 host_face || fail "the face did not appear in the host"
helper=$(pgrep -P "$host" -x orvel-webview-h | head -1)
[ -n "$helper" ] || fail "the host has no web view helper"
note "face shown in jalv.gtk3; helper $helper started from the bundle"

kill "$host"
wait_for 10 process_gone "$helper" || fail "the helper outlived the host"
note "helper ended with the host"
echo "PASS"
