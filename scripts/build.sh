#!/usr/bin/env bash
# Configures and builds Tarnwell. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
# BUILD_TYPE (default Release) and TARNWELL_SANITIZER (address or thread) select the build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
shift || true

JUCE_TREE="$("$ROOT/scripts/bootstrap.sh" | tail -n 1)"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DJUCE_DIR="$JUCE_TREE" \
    -DTARNWELL_SANITIZER="${TARNWELL_SANITIZER:-}" \
    "$@" >/dev/null
cmake --build "$BUILD_DIR" ${TARGETS:+--target $TARGETS}
