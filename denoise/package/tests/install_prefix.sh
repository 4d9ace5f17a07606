#!/usr/bin/env bash
# `cmake --install` into a fresh prefix writes nothing outside it, and what it installs works from there alone:
# the tool denoises the demo, jalv finds and runs the LV2 plug-in, the application shows its face, the
# desktop entry, icon and manual pages are valid.
source "$APP_TESTS/harness.sh"
source "$(dirname "$0")/../../tests/app/denoise_lib.sh"
source "$APP_TESTS/editor_lib.sh"
source "$(dirname "$0")/install_lib.sh"

prefix="$WORK/opt/virela denoise"   # a space in the path, as users' folders often have
cmake --install "$BUILD_DIR" --component product --prefix "$prefix" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "cmake --install failed"; }
expect_manifest_within "$BUILD_DIR/install_manifest_product.txt" "$prefix"
[ -z "$(ls -A "$HOME/.config")" ] && [ "$(ls -A "$HOME")" = .config ] || fail "the install wrote into HOME: $(ls -AR "$HOME")"

check_installed "$prefix" "$prefix/lib/vst3" "$prefix/lib/lv2" "$prefix/bin/virela-denoise-lite"
echo "PASS"
