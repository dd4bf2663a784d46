#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration with the validators the
# desktops use: the launcher, the AppStream description and the icons at every size; and the folder
# watcher's systemd user unit, with systemd-analyze where it is installed.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
runtime="$(mktemp -d)" # the user manager's runtime folder, which systemd-analyze --user asks for
trap 'rm -rf "$prefix" "$runtime"' EXIT

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
test -x "$prefix/usr/bin/varno"
desktop-file-validate "$prefix/usr/share/applications/varno.desktop"
grep -qx 'Exec=varno %F' "$prefix/usr/share/applications/varno.desktop"
appstreamcli validate --no-net --pedantic "$prefix/usr/share/metainfo/com.pelvar_software.varno.metainfo.xml"
test -f "$prefix/usr/share/icons/hicolor/scalable/apps/varno.svg"
for size in 16 22 24 32 48 64 128 256; do
    file "$prefix/usr/share/icons/hicolor/${size}x${size}/apps/varno.png" | grep -q "PNG image data, $size x $size"
done
unit="$prefix/usr/lib/systemd/user/varno-watch.service"
grep -qx "ExecStart=$prefix/usr/bin/varno --watch" "$unit"
if command -v systemd-analyze >/dev/null; then
    # A unit with an unknown key or a bad value still verifies, with a warning: take any word as failure.
    report="$(XDG_RUNTIME_DIR="$runtime" systemd-analyze verify --user "$unit" 2>&1)" || { echo "$report"; exit 1; }
    if [ -n "$report" ]; then
        echo "$report"
        exit 1
    fi
else
    echo "systemd-analyze is not installed: the user unit is not verified"
fi
echo "install tree valid"
