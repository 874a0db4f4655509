#!/usr/bin/env bash
# What sixteen idle tracks cost in Ardour: Debian's Ardour through its Lua session tool, headless,
# on the Dummy backend at 48 kHz, transport stopped, one plug-in on each stereo track; prints the
# share of a core the whole process took over SECONDS (20 by default) for empty tracks, for
# Tarnwell's VST3 and LV2, for LSP's parametric equaliser and for Ardour's own a-EQ. Each kind
# runs ROUNDS times (3 by default), interleaved, so that a busy moment does not pick a winner, and
# each kind's median and lowest share close the report; each run also says how often its busiest
# thread woke.
# It runs with a scratch home (tests/daw/ardour-home.sh).
# Usage: bench/daw/ardour-idle.sh VST3_BUNDLE LV2_BUNDLE [SECONDS] [ROUNDS]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VST3="$(cd "$1" && pwd)"
LV2="$(cd "$2" && pwd)"
SECONDS_EACH="${3:-20}"
ROUNDS="${4:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

source "$HERE/../../tests/daw/ardour-home.sh"
LUA="$(command -v ardour7-lua || command -v ardour8-lua)"

for round in $(seq 1 "$ROUNDS"); do
    for kind in none tarnwell-vst3 tarnwell-lv2 lsp-eq a-eq; do
        rm -rf "$WORK/session"
        "$LUA" "$HERE/idle-session.lua" "$WORK/session" "$kind" "$SECONDS_EACH" 2>/dev/null | grep -E "^(idle|busiest)" || echo "idle $kind: failed"
    done
done | tee "$WORK/runs"

# A busy moment on the machine only ever adds: the median and the lowest of each kind's runs.
echo "over $ROUNDS rounds of $SECONDS_EACH s, share of a core (median, lowest):"
for kind in none tarnwell-vst3 tarnwell-lv2 lsp-eq a-eq; do
    grep "^idle $kind 16 tracks:" "$WORK/runs" | sed -E 's/.*: ([0-9.]+) % .*/\1/' | sort -n |
        awk -v kind="$kind" '{ v[NR] = $1 } END { if (NR) printf "  %-14s %.2f %%  %.2f %%\n", kind, (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1] }'
done
