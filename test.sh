#!/usr/bin/env bash
# Installs what the build and the tests need, builds Varno (Debug, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test through CTest, headless.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/tools/deps.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

build="$here/build/test"
# The update check of the windows under test goes to a port that refuses at once, never to the internet.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVARNO_SANITIZE=ON -DVARNO_TESTS=ON \
    -DVARNO_SERVER=http://127.0.0.1:9 >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
