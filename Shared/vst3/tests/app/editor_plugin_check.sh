#!/usr/bin/env bash
# The validator's editor checks on a real (virtual) display: the plug-in's editor opened and closed 10 times,
# then kept open while audio runs on another thread, hosted through the framework's own hosting.
# Needs: PLUGIN_CHECK (the validator) and BUNDLE (a built VST3 or LV2 bundle).
source "$(dirname "$0")/harness.sh"

start_display
"$PLUGIN_CHECK" --editor-only "$BUNDLE" >"$WORK/check.log" 2>&1 || { cat "$WORK/check.log"; fail "plugin-check failed"; }
cat "$WORK/check.log"
for check in "editor opened and closed 10 times" "editor open while audio runs"; do
  grep -q "^ok  *$check:" "$WORK/check.log" || fail "the check \"$check\" did not pass"
done
echo "PASS"
