#!/usr/bin/env bash
# Peak resident memory and time of `tarnwell render`, `analyze` and `analyze --scan` (with one
# worker and with all cores) on a long generated file, deleted afterwards: memory must not grow
# with the file's length.
# Usage: scripts/measure-memory.sh [SECONDS (default 7200)] [RATE (default 96000)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="${TOOL:-$ROOT/build/tools/tarnwell}"
LENGTH="${1:-7200}"
RATE="${2:-96000}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-memory.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# measure LABEL WHOLE_FILE COMMAND...: WHOLE_FILE=1 also prints the throughput over the file.
measure() {
    local label="$1" whole="$2"; shift 2
    /usr/bin/time -o "$WORK/time" -f "%M %e" "$TOOL" "$@" > /dev/null
    read -r peak seconds < "$WORK/time"
    awk -v l="$label" -v p="$peak" -v s="$seconds" -v n="$LENGTH" -v w="$whole" 'BEGIN {
        printf "%-32s peak %7.1f MB resident  %7.2f s", l, p / 1024, s
        if (w == 1) printf "  (%.0f seconds of audio a second)", n / (s > 0 ? s : 0.01)
        printf "\n" }'
}

measure "demo ($LENGTH s at $RATE Hz)" 1 demo "$WORK/long.wav" --seconds "$LENGTH" --rate "$RATE"
ls -l "$WORK/long.wav" | awk '{ printf "the file: %.0f MB\n", $5 / 1e6 }'
measure "render" 1 render "$WORK/long.wav" "$WORK/out.wav" --set band1On=1 --set band1Freq=310 --set band1Gain=-6
rm -f "$WORK/out.wav"
START=$(( LENGTH >= 1200 ? 600 : LENGTH / 4 ))
measure "analyze --start $START" 0 analyze "$WORK/long.wav" --start "$START"
measure "analyze --scan, 1 worker" 1 analyze "$WORK/long.wav" --scan --workers 1
measure "analyze --scan, $(nproc) workers" 1 analyze "$WORK/long.wav" --scan
