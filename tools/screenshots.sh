#!/usr/bin/env bash
# Makes the screenshots that software centres show (packaging/screenshots/*.png, named in the AppStream
# description) from the real program: the main window after a move run, and the rule dialog making a
# rule for the file left over. A Release build runs on Qt's Wayland platform in Weston's kiosk shell (the
# window fills the output, the size of the screenshots), with Weston drawn into a virtual X display and
# driven with xdotool, from a scratch home and configuration (the user's own are never touched).
#
#   tools/screenshots.sh [OUTPUT_FOLDER]     (default: packaging/screenshots)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/tools/deps.sh"
out="${1:-$here/packaging/screenshots}"
width=1100
height=560

ensure_packages "${BUILD_PACKAGES[@]}" xvfb weston xdotool x11-apps x11-utils imagemagick >&2
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNO_TESTS=OFF >/dev/null
cmake --build "$build" --target varno -j"$(nproc)" >&2

# A short, plain home for what the window shows.
scratch="${TMPDIR:-/tmp}/varno-screenshots"
rm -rf "$scratch"
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# A virtual X display of its own (the first free number from 90), and Weston in it.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 "$((width + 100))x$((height + 100))x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display" XDG_RUNTIME_DIR="$scratch/runtime"
until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
weston --backend=x11-backend.so --shell=kiosk-shell.so --width="$width" --height="$height" --socket=varno-shots \
    --idle-time=0 --no-config >"$scratch/weston.log" 2>&1 &
pids+=($!)
until [ -S "$XDG_RUNTIME_DIR/varno-shots" ]; do sleep 0.1; done
export WAYLAND_DISPLAY=varno-shots QT_QPA_PLATFORM=wayland
unset QT_SCALE_FACTOR

# What a user's Downloads folder holds, and a few rules for it.
export HOME="$scratch/sam" XDG_CONFIG_HOME="$scratch/sam/.config" XDG_DATA_HOME="$scratch/sam/.local/share"
export LANG=C.UTF-8 LANGUAGE=en
downloads="$HOME/Downloads"
mkdir -p "$downloads" "$XDG_CONFIG_HOME/Varno"
files=(invoice-2026-11.pdf bank-statement-november.pdf holiday-lisbon-001.jpg holiday-lisbon-002.jpg
       screenshot-2026-12-18.png varno_1.0.0_amd64.deb photos-backup.zip meeting-notes.odt budget-2027.ods)
for name in "${files[@]}"; do
    head -c $((RANDOM % 50000 + 1000)) /dev/urandom >"$downloads/$name"
done
printf '%s\r\n' "1;*.pdf;$HOME/Documents/PDF;F;" "2;*.jpg;$HOME/Pictures/{year}/{month};F;" \
    "3;*.png;$HOME/Pictures/Screenshots;F;" "4;*.deb;$HOME/Software;F;" "5;*.zip;$HOME/Archives;F;" \
    "6;*.odt;$HOME/Documents/Text;F;" >"$XDG_CONFIG_HOME/Varno/app.rules"

shoot() { # FILE: what Weston shows, the pointer moved out of its way first
    xdotool mousemove $((width + 50)) $((height + 50))
    sleep 0.3
    xwd -silent -root | /usr/bin/convert xwd:- -crop "${width}x${height}+0+0" +repage "png:$1"
}
settled() { sleep 1; } # the window repaints what changed

"$build/varno" "${files[@]/#/$downloads/}" >"$scratch/varno.log" 2>&1 &
pids+=($!)
# Up once Weston shows it: the menu bar's corner is no longer the empty output's black.
pixel() { xwd -silent -root | /usr/bin/convert xwd:- -format "%[hex:p{$1,$2}]" info:; }
until [ "$(pixel 4 4)" != "000000" ]; do sleep 0.2; done
settled
xdotool mousemove 500 480 click 1 # the keyboard to the window (a click below the rows selects none)

# The run: every file with a rule goes; the one without stays, waiting for a rule.
xdotool key m
until [ -e "$HOME/Archives/photos-backup.zip" ] && [ -e "$HOME/Documents/Text/meeting-notes.odt" ]; do sleep 0.1; done
settled
mkdir -p "$out"
shoot "$out/main-window.png"

# A rule for the file left over, made from its row (the last one): a double click, then its mask and folder.
xdotool key ctrl+End
settled
xdotool mousemove 200 $((64 + 18 + 9 * 36 - 18)) click --repeat 2 --delay 80 1
settled
xdotool key ctrl+a
xdotool type --delay 20 '*.ods'
xdotool key Tab
xdotool type --delay 20 "$HOME/Documents/Spreadsheets"
settled
shoot "$out/rule-dialog.png"
xdotool key Escape
echo "screenshots in $out"
