#!/usr/bin/env bash
# Peak resident memory and time of `tarnwell render`, `analyze` and `analyze --scan` on a long
# generated file (deleted afterwards): memory must not grow with the file's length.
# Usage: scripts/measure-memory.sh [SECONDS (default 7200)] [RATE (default 96000)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="${TOOL:-$ROOT/build/tools/tarnwell}"
LENGTH="${1:-7200}"
RATE="${2:-96000}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-memory.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

measure() {
    local label="$1"; shift
    /usr/bin/time -f "$label: peak %M KB resident, %e s" "$TOOL" "$@" > /dev/null
}

measure "demo ($LENGTH s at $RATE Hz)" demo "$WORK/long.wav" --seconds "$LENGTH" --rate "$RATE"
ls -l "$WORK/long.wav" | awk '{ printf "file: %.0f MB\n", $5 / 1e6 }'
measure "render" render "$WORK/long.wav" "$WORK/out.wav" --set band1On=1 --set band1Freq=310 --set band1Gain=-6
rm -f "$WORK/out.wav"
measure "analyze --start 600" analyze "$WORK/long.wav" --start 600
measure "analyze --scan (hop 8 s)" analyze "$WORK/long.wav" --scan
