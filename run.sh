#!/usr/bin/env bash
# Installs what the build needs, builds Varno (Release) and starts it with the files given.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/tools/deps.sh"

# What the build says goes to standard error: standard output is the program's own (./run.sh --batch
# ... | sort works).
ensure_packages "${BUILD_PACKAGES[@]}" >&2

build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNO_TESTS=OFF >/dev/null
cmake --build "$build" --target varno -j"$(nproc)" >&2

# Without a display the program says so in one line and points to its batch mode
# (./run.sh --batch FILE...), which needs none.
exec "$build/varno" "$@"
