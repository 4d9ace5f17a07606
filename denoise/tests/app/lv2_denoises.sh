#!/usr/bin/env bash
# The LV2 plug-in denoises in a real host (console jalv on JACK): hiss and steady noise played into its inputs
# come out 6 to 12 dB lower, while bells and a loud tone pass at their level.
source "$APP_TESTS/harness.sh"
source "$(dirname "$0")/denoise_lib.sh"

command -v jalv >/dev/null || fail "jalv is not installed"
export LV2_PATH
LV2_PATH=$(dirname "$LV2_BUNDLE")
uri=$(lv2ls)
[ -n "$uri" ] && [ "$(wc -l <<<"$uri")" -eq 1 ] || fail "the LV2 world beside the bundle is not one plug-in: '$uri'"

make_test_signal
start_jack
# Console jalv quits at the end of its input: it reads from a pipe this shell keeps open.
mkfifo "$WORK/jalv.in"
exec 3<>"$WORK/jalv.in"
jalv -n orvel_lv2 "$uri" <&3 >"$WORK/jalv.log" 2>&1 &
_pids+=($!)

play_through orvel_lv2 audio_in_1 audio_in_2 audio_out_1 audio_out_2
check_denoised
echo "PASS"
