#!/usr/bin/env bash
# The Debian package built by CPack: its control fields and file list are right, lintian finds no errors or
# warnings, and its contents, unpacked into a folder, pass every check of an installed product.
source "$APP_TESTS/harness.sh"
source "$(dirname "$0")/../../tests/app/denoise_lib.sh"
source "$APP_TESTS/editor_lib.sh"
source "$(dirname "$0")/install_lib.sh"

cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 \
  || { cat "$WORK/cpack.log"; fail "cpack failed"; }
deb="$WORK/pkg/${PACKAGE}_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$WORK/pkg")"
note "package $(basename "$deb"), $(stat -c %s "$deb") bytes"

info=$(dpkg-deb --info "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = "$PACKAGE" ] && [ "$(field Version)" = "$VERSION" ] && [ "$(field Section)" = sound ] \
  || fail "wrong control fields: $info"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description: $info"
for lib in libc6 libstdc++6 libasound2 libwebkit2gtk-4.1-0 libgtk-3-0; do
  field Depends | grep "\b$lib\b" >/dev/null || fail "the dependencies lack $lib: $(field Depends)"
done

contents=$(dpkg-deb --contents "$deb")
for path in \
    "usr/bin/denoise-lite" \
    "usr/bin/denoise" \
    "usr/bin/$PACKAGE -> ../libexec/$PACKAGE/$PACKAGE" \
    "usr/libexec/$PACKAGE/$PACKAGE" \
    "usr/libexec/$PACKAGE/orvel-webview-helper" \
    "usr/lib/vst3/$BUNDLE_NAME.vst3/Contents/x86_64-linux/$BUNDLE_NAME.so" \
    "usr/lib/vst3/$BUNDLE_NAME.vst3/Contents/x86_64-linux/orvel-webview-helper" \
    "usr/lib/lv2/$BUNDLE_NAME.lv2/manifest.ttl" \
    "usr/lib/lv2/$BUNDLE_NAME.lv2/lib$BUNDLE_NAME.so" \
    "usr/lib/lv2/$BUNDLE_NAME.lv2/orvel-webview-helper" \
    "usr/share/applications/$APP_ID.desktop" \
    "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" \
    "usr/share/man/man1/denoise-lite.1.gz" \
    "usr/share/man/man1/denoise.1.gz" \
    "usr/share/man/man1/$PACKAGE.1.gz" \
    "usr/bin/$FULL_COMMAND -> ../libexec/$FULL_COMMAND/$FULL_COMMAND" \
    "usr/lib/vst3/$FULL_BUNDLE_NAME.vst3/Contents/x86_64-linux/$FULL_BUNDLE_NAME.so" \
    "usr/lib/lv2/$FULL_BUNDLE_NAME.lv2/lib$FULL_BUNDLE_NAME.so" \
    "usr/share/applications/$FULL_APP_ID.desktop" \
    "usr/share/icons/hicolor/scalable/apps/$FULL_APP_ID.svg" \
    "usr/share/man/man1/$FULL_COMMAND.1.gz" \
    "usr/share/doc/$PACKAGE/copyright"; do
  grep -qF " ./$path" <<<"$contents" || fail "the package lacks /$path"
done
! grep -v ' root/root ' <<<"$contents" | grep . >/dev/null || fail "files not owned by root: $(grep -v ' root/root ' <<<"$contents")"
! awk '{ print $6 }' <<<"$contents" | grep -v '^\./usr/' | grep -vx '\./' | grep . >/dev/null || fail "files outside /usr"
note "control fields and file list as expected"

findings=$(lintian "$deb" 2>/dev/null | grep -E '^[EW]: ') && fail "lintian: $findings"
note "lintian: no errors or warnings"

root="$WORK/root"
dpkg-deb -x "$deb" "$root"
check_installed "$root/usr" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "/usr/bin/$PACKAGE"
echo "PASS"
