#!/usr/bin/env bash
# The web view layer's rules with the real helper and WebKit, on a private X server.
# Needs: WEBVIEW_TESTS (the test program), ORVEL_WEBVIEW_HELPER and APP_TESTS (the application tests' folder).
source "$APP_TESTS/harness.sh"
start_display
"$WEBVIEW_TESTS"
