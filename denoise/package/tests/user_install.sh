#!/usr/bin/env bash
# A user install (prefix ~/.local) puts the plug-ins where hosts look without configuration, ~/.vst3 and
# ~/.lv2, and everything else below ~/.local: lv2ls finds the plug-in with no LV2_PATH set. scripts/uninstall
# takes it all away again.
source "$APP_TESTS/harness.sh"
source "$(dirname "$0")/install_lib.sh"

cmake --install "$BUILD_DIR" --component product --prefix "$HOME/.local/" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "cmake --install failed"; }
manifest="$BUILD_DIR/install_manifest_product.txt"
expect_manifest_within "$manifest" "$HOME/.local" "$HOME/.vst3" "$HOME/.lv2"
expect_bundles "$HOME/.vst3" "$HOME/.lv2"
[ ! -e "$HOME/.local/lib/vst3" ] && [ ! -e "$HOME/.local/lib/lv2" ] || fail "plug-ins were also installed below ~/.local/lib"
for f in bin/denoise-lite bin/virela-denoise-lite bin/virela-denoise "share/applications/$APP_ID.desktop" \
         "share/applications/$FULL_APP_ID.desktop"; do
  [ -e "$HOME/.local/$f" ] || fail "no ~/.local/$f"
done
grep -qxF "Exec=\"$HOME/.local/bin/virela-denoise-lite\"" "$HOME/.local/share/applications/$APP_ID.desktop" \
  || fail "the desktop entry does not run the user's copy"

unset LV2_PATH
for uri in "$LV2_URI" "$FULL_LV2_URI"; do
  lv2ls | grep -xF "$uri" >/dev/null || fail "lv2ls without LV2_PATH does not list $uri in ~/.lv2"
done
note "lv2ls finds both plug-ins in ~/.lv2 without LV2_PATH"

# Removal leaves nothing of the product; the folders hosts and the desktop share stay.
"$SOURCE_DIR/scripts/uninstall" "$manifest" >/dev/null || fail "scripts/uninstall failed"
left=$(cd "$HOME" && find . -mindepth 1 -not -type d; find . -depth -type d -iname '*denoise*')
[ -z "$left" ] || fail "left after scripts/uninstall: $left"
[ -d "$HOME/.vst3" ] && [ -d "$HOME/.local/bin" ] || fail "scripts/uninstall removed shared folders"
note "scripts/uninstall removed every installed file and the product's folders"
echo "PASS"
