#!/usr/bin/env bash
# Sets everything up, builds Tarnwell with its tests and runs them all.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/build.sh" "$BUILD_DIR"

# Some tests open windows: give them a virtual display when there is none.
run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

run ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
