# Shared by run.sh and test.sh: install the Debian packages that are missing.
# Usage: ensure_packages pkg...   (sourced, not run)

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local line="apt-get install -y --no-install-recommends ${missing[*]}"
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get update -qq && DEBIAN_FRONTEND=noninteractive $line
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive $line
    elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
        sudo apt-get update -qq && sudo $line
    else
        echo "Missing packages. Please run as root:" >&2
        echo "  $line" >&2
        return 1
    fi
}

# What building Varno needs. qt6-tools-dev holds CMake's Qt6LinguistTools (qt_add_translations) and
# qt6-l10n-tools the lupdate and lrelease it runs; qt6-translations-l10n is Qt's own German (and
# other) texts for the standard buttons and dialogs, read at run time; libexiv2-dev reads photos' dates;
# qt6-wayland is Qt's Wayland platform, which the program runs on in a Wayland session.
BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-base-dev-tools libgl-dev libqt6svg6 adwaita-icon-theme
                qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libexiv2-dev qt6-wayland)

# What the tests need besides: trash-cli reads back what the program puts in the trash; the desktop
# validators, file(1), shellcheck and groff check the install tree; dbus-daemon gives the notification test
# a session bus of its own (dbus-run-session); gio(1) tells the install test what a desktop takes as a
# file type's default program; weston runs the windows in a headless Wayland session.
TEST_PACKAGES=(trash-cli desktop-file-utils appstream file shellcheck groff-base dbus-daemon libglib2.0-bin
               weston)
