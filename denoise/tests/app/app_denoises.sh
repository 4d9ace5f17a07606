#!/usr/bin/env bash
# The standalone application denoises live input: with the input open and default settings, hiss and steady
# noise played into its JACK inputs come out 6 to 12 dB lower, while bells and a loud tone pass at their level.
source "$APP_TESTS/harness.sh"
source "$(dirname "$0")/denoise_lib.sh"

make_test_signal
start_display
start_jack
INPUT_UNMUTED=1 write_settings
start_app
wait_for 20 bash -c 'jack_lsp -c | grep -A1 "^Virela Denoise Lite:out_1" | grep -q "system:playback"' \
  || fail "the application's output is not connected: $(jack_lsp -c)"

play_through "Virela Denoise Lite" in_1 in_2 out_1 out_2
check_denoised
close_app
echo "PASS"
