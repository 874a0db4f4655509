#!/usr/bin/env bash
# Sixteen idle tracks with Tarnwell in Ardour (its Lua session tool, headless, transport stopped,
# no plug-in window, so no host run loop drives the plug-in's messages): no thread of the process
# wakes more than a few hundred times a second. Ardour's own audio thread wakes about fifty times
# a second at this block size; the plug-ins' parameter trees flush on timers that slow to twice
# a second; a thread that looked for work every millisecond would wake a thousand times.
# It runs with a scratch home (ardour-home.sh).
# Usage: ardour-idle-check.sh VST3_BUNDLE LV2_BUNDLE
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VST3="$(cd "$1" && pwd)"
LV2="$(cd "$2" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
MOST_WAKES_A_SECOND=300

source "$HERE/ardour-home.sh"
LUA="$(command -v ardour7-lua || command -v ardour8-lua)"

failed=0
for kind in tarnwell-vst3 tarnwell-lv2; do
    rm -rf "$WORK/session"
    "$LUA" "$HERE/../../bench/daw/idle-session.lua" "$WORK/session" "$kind" 5 > "$WORK/out" 2> "$WORK/err" || true
    line="$(grep "^busiest thread $kind:" "$WORK/out" || true)"
    if [ -z "$line" ]; then
        echo "$kind: the idle session did not run:"; cat "$WORK/out" "$WORK/err"; failed=1; continue
    fi
    echo "$line"
    wakes="$(echo "$line" | sed -E 's/.*: ([0-9]+) wakes a second/\1/')"
    if [ "$wakes" -gt "$MOST_WAKES_A_SECOND" ]; then
        echo "$kind: a thread woke $wakes times a second (at most $MOST_WAKES_A_SECOND)"; failed=1
    fi
done
exit $failed
