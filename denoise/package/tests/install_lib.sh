# Checks of an installed product (sourced after the application tests' harness.sh, denoise_lib.sh and
# editor_lib.sh): whatever installed it (cmake --install, the Debian package), the programs, plug-ins,
# desktop entry, icon and manual pages under a prefix must work with nothing from the build tree.
#
# Needs: LV2_URI, FULL_LV2_URI, JACKPLAY in the environment.

PACKAGE=virela-denoise-lite
APP_ID=com.orvelaudios.VirelaDenoiseLite
BUNDLE_NAME="Virela Denoise Lite"
# The full edition, installed beside the Lite by the same rules.
FULL_COMMAND=virela-denoise
FULL_APP_ID=com.orvelaudios.VirelaDenoise
FULL_BUNDLE_NAME="Virela Denoise"

# Every file a manifest lists lies below one of the given folders (paths compared after resolving . and ..).
expect_manifest_within() {
  local manifest=$1 line path root inside; shift
  [ -s "$manifest" ] || fail "empty install manifest $manifest"
  while IFS= read -r line || [ -n "$line" ]; do
    path=$(realpath -m -s "$line")
    inside=
    for root in "$@"; do
      case "$path/" in "$(realpath -m -s "$root")"/*) inside=1 ;; esac
    done
    [ -n "$inside" ] || fail "installed outside $*: $line"
  done <"$manifest"
  note "the $(grep -c "" "$manifest") installed files lie within $*"
}

# The ELF files under a folder: none may look into the build tree for libraries.
expect_no_build_paths() {
  local f
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    ! readelf -d "$f" | grep -E 'RPATH|RUNPATH' >/dev/null || fail "$f has a library search path: $(readelf -d "$f" | grep PATH)"
  done < <(find "$1" -type f -print0)
}

# expect_bundles VST3_DIR LV2_DIR: each plug-in bundle of both products is complete and carries its own helper.
expect_bundles() {
  local name vst3 lv2 f
  for name in "$BUNDLE_NAME" "$FULL_BUNDLE_NAME"; do
    vst3="$1/$name.vst3/Contents/x86_64-linux" lv2="$2/$name.lv2"
    [ -f "$vst3/$name.so" ] || fail "no VST3 module in $vst3"
    nm -D --defined-only "$vst3/$name.so" | grep -w GetPluginFactory >/dev/null || fail "the VST3 module exports no factory"
    [ -x "$vst3/orvel-webview-helper" ] || fail "no helper inside the VST3 bundle $vst3"
    for f in manifest.ttl dsp.ttl ui.ttl "lib$name.so"; do
      [ -f "$lv2/$f" ] || fail "no $f in the LV2 bundle $lv2"
    done
    [ -x "$lv2/orvel-webview-helper" ] || fail "no helper inside the LV2 bundle $lv2"
  done
  note "VST3 and LV2 bundles of both products complete, each with its helper"
}

# The installed tool writes the demo and takes its hiss down while the bells pass.
expect_tool_denoises() {
  local tool=$1
  "$tool" --demo "$WORK/tool-demo.wav" >/dev/null || fail "$tool could not write the demo"
  "$tool" "$WORK/tool-demo.wav" "$WORK/tool-clean.wav" --float >/dev/null || fail "$tool could not denoise the demo"
  expect_demo_denoised "$tool" "$WORK/tool-clean.wav"
}

# expect_demo_denoised TOOL OUTPUT: the tool's output of the demo has the hiss down and the bells kept.
expect_demo_denoised() {
  local tool=$1 clean=$2 hiss bells
  hiss=$(awk -v a="$(rms_db "$WORK/tool-demo.wav" 0.7 1.2)" -v b="$(rms_db "$clean" 0.7 1.2)" \
    'BEGIN { printf "%.2f", b - a }')
  bells=$(awk -v a="$(rms_db "$WORK/tool-demo.wav" 2.5 0.9)" -v b="$(rms_db "$clean" 2.5 0.9)" \
    'BEGIN { printf "%.2f", b - a }')
  note "installed tool $(basename "$tool"): hiss $hiss dB, bells $bells dB"
  awk -v h="$hiss" -v b="$bells" 'BEGIN { exit !(h <= -6 && h >= -13.5 && b >= -1.5 && b <= 1.5) }' \
    || fail "the installed tool $tool did not denoise the demo (hiss $hiss dB, bells $bells dB)"
}

# expect_full_tool_denoises TOOL: the full edition's tool denoises the demo the Lite tool wrote.
expect_full_tool_denoises() {
  "$1" "$WORK/tool-demo.wav" "$WORK/full-clean.wav" --float >/dev/null || fail "$1 could not denoise the demo"
  expect_demo_denoised "$1" "$WORK/full-clean.wav"
}

# expect_lv2_denoises LV2_PATH: lv2ls finds exactly the two products there, and jalv runs the Lite on JACK and
# denoises.
expect_lv2_denoises() {
  local found
  found=$(LV2_PATH=$1 lv2ls | sort | tr '\n' ' ')
  [ "$found" = "$(printf '%s\n' "$LV2_URI" "$FULL_LV2_URI" | sort | tr '\n' ' ')" ] \
    || fail "lv2ls with LV2_PATH=$1 lists '$found', not the two plug-ins"
  mkfifo "$WORK/jalv.in"
  exec 3<>"$WORK/jalv.in"
  LV2_PATH=$1 jalv -n orvel_lv2 "$LV2_URI" <&3 >"$WORK/jalv.log" 2>&1 &
  _pids+=($!)
  play_through orvel_lv2 audio_in_1 audio_in_2 audio_out_1 audio_out_2
  check_denoised
  note "jalv ran the installed LV2 plug-in from $1"
}

# The desktop entry passes desktop-file-validate, names an installed icon and runs COMMAND (APP_ID: which
# product's entry, the Lite's by default).
expect_desktop_entry() {
  local share=$1 command=$2 entry="$1/applications/${3:-$APP_ID}.desktop" icon exec
  [ -f "$entry" ] || fail "no desktop entry $entry"
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon in the hicolor theme"
  exec=$(sed -n 's/^Exec=//p' "$entry")
  [ "$exec" = "\"$command\"" ] || fail "the desktop entry runs $exec, not \"$command\""
  note "desktop entry valid, icon $icon installed"
}

expect_manual_pages() {
  local page warnings
  for page in denoise-lite denoise virela-denoise-lite virela-denoise; do
    [ -f "$1/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
    warnings=$(MANWIDTH=80 man --warnings -l "$1/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page $page(1) has warnings: $warnings"
  done
}

# The installed application, started by name from PATH as in a terminal, finds the helper installed beside
# it and shows the face; its window class is the one the desktop entry names.
expect_app_shows_face() {
  local entry=$1 helper exe installed class wanted
  APP=$PACKAGE
  installed=$(realpath "$(command -v "$APP")") || fail "$APP is not on PATH"
  unset ORVEL_WEBVIEW_HELPER
  start_display
  start_jack
  write_settings
  start_app
  wait_for 30 face_shown || { screenshot "$WORK/noface.png"; fail "the installed application shows no face"; }
  helper=$(helper_pid)
  exe=$(readlink "/proc/$helper/exe")
  [ "$exe" = "$(dirname "$installed")/orvel-webview-helper" ] \
    || fail "the application runs the helper $exe, not the one installed beside it"
  wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
  class=$(xprop -id "$WINDOW" WM_CLASS | sed 's/.*= //')
  [ "$class" = "\"$wanted\", \"$wanted\"" ] || fail "the window class $class is not the desktop entry's $wanted"
  note "installed application shows the face, with the helper $exe"
  close_app
}

# check_installed PREFIX VST3_DIR LV2_DIR LAUNCHER: every check of an installed product. LAUNCHER is the
# path the desktop entry names for the application (the prefix seen at run time).
check_installed() {
  local prefix=$1 vst3=$2 lv2=$3 launcher=$4
  export PATH="$prefix/bin:/usr/bin:/bin"
  expect_no_build_paths "$prefix"
  expect_bundles "$vst3" "$lv2"
  expect_desktop_entry "$prefix/share" "$launcher"
  expect_desktop_entry "$prefix/share" "$(dirname "$launcher")/$FULL_COMMAND" "$FULL_APP_ID"
  [ -x "$prefix/libexec/$FULL_COMMAND/$FULL_COMMAND" ] && [ -x "$prefix/libexec/$FULL_COMMAND/orvel-webview-helper" ] \
    || fail "the full edition's application or its helper is missing in $prefix/libexec/$FULL_COMMAND"
  expect_manual_pages "$prefix/share"
  [ -f "$prefix/share/doc/$PACKAGE/copyright" ] || fail "no copyright file"
  DENOISE_TOOL="$prefix/bin/denoise-lite"
  expect_tool_denoises "$DENOISE_TOOL"
  expect_full_tool_denoises "$prefix/bin/denoise"
  make_test_signal
  expect_app_shows_face "$prefix/share/applications/$APP_ID.desktop"
  expect_lv2_denoises "$lv2"
}
