#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration with the validators the
# desktops use: the launcher, the AppStream description, the icons at every size, the file managers'
# entries, the man page and the licence; and the folder watcher's systemd user unit, with
# systemd-analyze where it is installed.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
runtime="$(mktemp -d)" # the user manager's runtime folder, which systemd-analyze --user asks for
trap 'rm -rf "$prefix" "$runtime"' EXIT
share="$prefix/usr/share"

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
test -x "$prefix/usr/bin/varno"

# The launcher: in the menus, never a candidate default for any type (no MimeType= list, so that
# installing Varno never makes it what opens a PDF or a folder on a double click).
launcher="$share/applications/varno.desktop"
desktop-file-validate "$launcher"
grep -qx 'Exec=varno %F' "$launcher"
if grep -q '^MimeType=' "$launcher"; then
    echo "varno.desktop names MIME types: it would become their default program" >&2
    exit 1
fi
# What the desktop sees, as GIO resolves it with the scratch prefix first (the program on the PATH, as
# GIO takes only launchers whose program is there).
if command -v gio >/dev/null && command -v update-desktop-database >/dev/null; then
    update-desktop-database "$share/applications"
    for type in application/pdf inode/directory image/png application/zip application/octet-stream text/plain; do
        said="$(PATH="$prefix/usr/bin:$PATH" XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$prefix/home"             XDG_CONFIG_HOME="$prefix/config" XDG_CONFIG_DIRS="$prefix/etc" gio mime "$type" 2>&1 || true)"
        if grep -q 'varno.desktop' <<<"$said"; then
            printf 'gio mime %s names Varno:\n%s\n' "$type" "$said" >&2
            exit 1
        fi
    done
else
    echo "gio is not installed: the launcher's default programs are not checked"
fi

appstreamcli validate --no-net --pedantic "$share/metainfo/com.pelvar_software.varno.metainfo.xml"
# The screenshots it names (two at least) are the ones tools/screenshots.sh made, at the size it gives.
shots="$(grep -o 'screenshots/[a-z-]*\.png' "$share/metainfo/com.pelvar_software.varno.metainfo.xml" | sort -u)"
[ "$(wc -l <<<"$shots")" -ge 2 ] || { echo "the metainfo names fewer than two screenshots" >&2; exit 1; }
for shot in $shots; do
    size="$(grep -o "width=\"[0-9]*\" height=\"[0-9]*\">[^<]*$shot" "$share/metainfo/com.pelvar_software.varno.metainfo.xml" |
        sed 's/width="\([0-9]*\)" height="\([0-9]*\)".*/\1 x \2/')"
    file "$(dirname "$0")/../../packaging/$shot" | grep -q "PNG image data, $size," ||
        { echo "packaging/$shot is missing or not $size" >&2; exit 1; }
done
# One release number: the program tells the one the software centre's description gives.
version="$(ASAN_OPTIONS=detect_leaks=0 "$prefix/usr/bin/varno" --version)"
grep -q "<release version=\"${version#varno }\"" "$share/metainfo/com.pelvar_software.varno.metainfo.xml"
# The installed program finds its window's module in the installed tree: asked for a window on a
# platform Qt does not have, it gets as far as Qt's choice of platform, which only the module makes (Qt
# then ends it), instead of saying that the window cannot be opened.
said="$( (ulimit -c 0; QT_QPA_PLATFORM=no-such-platform ASAN_OPTIONS=detect_leaks=0 "$prefix/usr/bin/varno" \
    "$prefix/some.pdf") 2>&1 || true)"
if ! grep -q 'no Qt platform plugin could be initialized' <<<"$said"; then
    printf 'the installed program did not reach its window:\n%s\n' "$said" >&2
    exit 1
fi
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$share/metainfo/com.pelvar_software.varno.metainfo.xml"
test -f "$share/icons/hicolor/scalable/apps/varno.svg"
for size in 16 22 24 32 48 64 128 256; do
    file "$share/icons/hicolor/${size}x${size}/apps/varno.png" | grep -q "PNG image data, $size x $size"
done

# Dolphin's service menu. desktop-file-validate knows only applications, links and folders: it may
# object to what a KDE service menu is made of, and to nothing else.
servicemenu="$share/kio/servicemenus/varno.desktop"
test -x "$servicemenu"
complaints="$(desktop-file-validate "$servicemenu" 2>&1 || true)"
unexpected="$(grep -v -e '"all/all" which is an invalid MIME type' \
    -e 'required key "Name" in group "Desktop Entry" is not present' \
    -e 'but the type is "Service" while this key is only valid for type "Application"' <<<"$complaints" || true)"
if [ -n "$unexpected" ]; then
    echo "$unexpected" >&2
    exit 1
fi
for line in 'Type=Service' 'MimeType=all/all;' 'Actions=moveWithVarno;' '[Desktop Action moveWithVarno]' \
    'Name=Move with Varno' 'Icon=varno' 'Exec=varno %F'; do
    grep -qxF "$line" "$servicemenu" || { echo "service menu lacks: $line" >&2; exit 1; }
done

# The Nautilus script: each selected path, one per line, becomes one argument after "--", whatever it
# holds.
script="$share/varno/nautilus-scripts/Move with Varno"
test -x "$script"
if command -v shellcheck >/dev/null; then
    shellcheck "$script"
else
    sh -n "$script"
fi
mkdir "$prefix/fake"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\0" "$a"; done\n' >"$prefix/fake/varno"
chmod +x "$prefix/fake/varno"
selection=$'/d/two  spaces\n/d/*\n/d/$(touch '"$prefix"$'/ran)\n/d/back\\slash\\n\n  /d/lead\n-rf\n/d/tab\t\n'
got="$(cd "$prefix" && NAUTILUS_SCRIPT_SELECTED_FILE_PATHS="$selection" PATH="$prefix/fake:$PATH" "$script" | od -An -c)"
want="$(printf '%s\0' -- '/d/two  spaces' '/d/*' "/d/\$(touch $prefix/ran)" '/d/back\slash\n' '  /d/lead' -rf \
    $'/d/tab\t' | od -An -c)"
[ "$got" = "$want" ] || { printf 'Nautilus script handed over:\n%s\nnot:\n%s\n' "$got" "$want" >&2; exit 1; }
test ! -e "$prefix/ran"
got="$(NAUTILUS_SCRIPT_SELECTED_FILE_PATHS='' PATH="$prefix/fake:$PATH" "$script" | od -An -c)"
[ "$got" = "$(printf '%s\0' -- | od -An -c)" ]

# The man page: clean for groff (and mandoc, where it is), and every option the program lists is in it.
manpage="$share/man/man1/varno.1"
test -f "$manpage"
warnings="$(groff -man -Tutf8 -ww -z "$manpage" 2>&1)"
[ -z "$warnings" ] || { echo "$warnings" >&2; exit 1; }
if command -v mandoc >/dev/null; then
    mandoc -Tlint -Wwarning "$manpage"
fi
text="$(groff -man -Tutf8 -P-cbou "$manpage" 2>/dev/null)"
for option in $("$prefix/usr/bin/varno" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$text" || { echo "the man page does not tell $option" >&2; exit 1; }
done
for file in app.rules varno.ini varno.xml lastrun.journal; do
    grep -qF "$file" <<<"$text" || { echo "the man page does not tell $file" >&2; exit 1; }
done

cmp "$share/doc/varno/LICENSE" "$(dirname "$0")/../../LICENSE"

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
