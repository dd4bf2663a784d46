#!/usr/bin/env bash
# Runs a command in a Wayland session of its own: a headless Weston (no screen, no input devices) on a
# private runtime folder, with a D-Bus session bus for the notifications, and Qt on its Wayland
# platform. Exits 77 (skipped) where Weston or Qt's Wayland plugin is not installed.
#
#   under-weston.sh COMMAND [ARGUMENT...]
set -euo pipefail
if ! command -v weston >/dev/null; then
    echo "weston is not installed: skipped"
    exit 77
fi
if ! compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null; then
    echo "Qt's Wayland platform (qt6-wayland) is not installed: skipped"
    exit 77
fi
runtime="$(mktemp -d)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
socket=varno-test
weston --backend=headless-backend.so --socket="$socket" --width=1280 --height=800 --idle-time=0 \
    --no-config >"$runtime/weston.log" 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -rf "$runtime"' EXIT
# Ready once it launches its shell's client, which it does once it listens on its socket; a weston
# that could not start ends, and its log with it.
if ! timeout 60 grep -q -m1 "launching '.*weston-desktop-shell'" \
    <(tail -n +1 -F --pid="$weston" "$runtime/weston.log" 2>/dev/null) || [ ! -S "$runtime/$socket" ]; then
    echo "weston did not start:" >&2
    cat "$runtime/weston.log" >&2
    exit 1
fi
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
# A headless Weston has no seat, and Qt 6.4's Wayland text input takes one for granted (a focused line
# edit would crash it): no input method here. A desktop session always has a seat.
export QT_IM_MODULE=none
unset DISPLAY
status=0
if command -v dbus-run-session >/dev/null; then
    dbus-run-session -- "$@" || status=$?
else
    "$@" || status=$?
fi
exit "$status"
