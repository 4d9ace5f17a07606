# Helpers for the live denoising tests (sourced after harness.sh): a known signal is played through a JACK
# client's inputs by orvel_jackplay, its outputs are recorded over the same frames, and stretches of the two
# are compared by level.
#
# Needs: JACKPLAY and DENOISE_TOOL in the environment.

PLAYED="$WORK/played.wav"
RECORDED="$WORK/recorded.wav"

# The played signal, 12 s of 48 kHz stereo float, in seconds:
#   0 - 6    the built-in demo's start: its tape hiss alone until 2 s, then bells in the hiss
#   6 - 12   steady pink noise at -40 dBFS RMS; from 10 s a 1 kHz tone at -10 dBFS RMS (30 dB above it) as well
make_test_signal() {
  local f32=(-r 48000 -c 2 -e floating-point -b 32)
  "$DENOISE_TOOL" --demo "$WORK/demo.wav" >/dev/null 2>&1 || fail "denoise-lite could not write the demo"
  sox -R -n "${f32[@]}" "$WORK/pink-raw.wav" synth 6 pinknoise
  sox "$WORK/pink-raw.wav" "$WORK/pink.wav" gain "$(awk -v l="$(rms_db "$WORK/pink-raw.wav" 0 6)" 'BEGIN { print -40 - l }')"
  sox -n "${f32[@]}" "$WORK/tone.wav" synth 2 sine 1000 gain -n -7.01 pad 4 0 # a sine's RMS is 3.01 dB below its peak
  sox -m -v 1 "$WORK/pink.wav" -v 1 "$WORK/tone.wav" "$WORK/steady.wav"
  sox "$WORK/demo.wav" "$WORK/demo-start.wav" trim 0 6
  sox "$WORK/demo-start.wav" "$WORK/steady.wav" -e floating-point -b 32 "$PLAYED"
}

# rms_db FILE START SECONDS: the RMS level in dBFS of a stretch, both channels together.
rms_db() {
  sox "$1" -n trim "$2" "$3" stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}

port_exists() { jack_lsp | grep -qxF "$1"; }

# play_through CLIENT IN1 IN2 OUT1 OUT2: plays the signal into the client's two inputs and records its outputs.
play_through() {
  local c=$1
  wait_for 20 port_exists "$c:$4" || fail "no JACK port $c:$4: $(jack_lsp)"
  "$JACKPLAY" "$PLAYED" "$RECORDED" -n orvel_play -o "$c:$2" -o "$c:$3" -i "$c:$4" -i "$c:$5" \
    || fail "orvel_jackplay did not play and record"
}

# expect_change WHAT START SECONDS LOW HIGH: the recorded level of a stretch lies LOW ... HIGH dB from the played.
expect_change() {
  local played recorded change
  played=$(rms_db "$PLAYED" "$2" "$3")
  recorded=$(rms_db "$RECORDED" "$2" "$3")
  change=$(awk -v a="$played" -v b="$recorded" 'BEGIN { printf "%.2f", b - a }')
  note "$1 ($2 s + $3 s): in $played dBFS, out $recorded dBFS, change $change dB"
  awk -v c="$change" -v lo="$4" -v hi="$5" 'BEGIN { exit !(c >= lo && c <= hi) }' \
    || fail "$1 changed by $change dB, expected $4 ... $5 dB"
}

# With the default settings (Reduction 12 dB, its deepest cut) noise drops by 6 to 12 dB and loud sound passes.
# Each stretch starts at least 0.5 s after the sound before it changed and ends before the next change, so
# start-up, the tracker's settling and the path's latency stay outside.
check_denoised() {
  expect_change "demo hiss alone" 0.7 1.2 -13.5 -6
  expect_change "demo bells in hiss" 2.5 3.4 -1.5 1.5
  expect_change "steady pink noise" 8.0 1.9 -13.5 -6
  expect_change "1 kHz tone over the noise" 10.5 1.4 -1.5 1.5
}
