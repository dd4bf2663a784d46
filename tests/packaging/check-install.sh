#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration with the validators the
# desktops use: the launcher, the AppStream description and the icons at every size.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
test -x "$prefix/usr/bin/varno"
desktop-file-validate "$prefix/usr/share/applications/varno.desktop"
grep -qx 'Exec=varno %F' "$prefix/usr/share/applications/varno.desktop"
appstreamcli validate --no-net --pedantic "$prefix/usr/share/metainfo/com.pelvar_software.varno.metainfo.xml"
# One release number: the program tells the one the software centre's description gives.
version="$(ASAN_OPTIONS=detect_leaks=0 "$prefix/usr/bin/varno" --version)"
grep -q "<release version=\"${version#varno }\"" "$prefix/usr/share/metainfo/com.pelvar_software.varno.metainfo.xml"
test -f "$prefix/usr/share/icons/hicolor/scalable/apps/varno.svg"
for size in 16 22 24 32 48 64 128 256; do
    file "$prefix/usr/share/icons/hicolor/${size}x${size}/apps/varno.png" | grep -q "PNG image data, $size x $size"
done
echo "install tree valid"
