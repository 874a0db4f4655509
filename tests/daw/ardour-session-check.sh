#!/usr/bin/env bash
# Tarnwell in Ardour, without its window: Ardour (Debian's ardour, its Lua session tool and the
# Dummy audio backend) finds the built VST3 and LV2, files them as equalisers, takes the LV2's
# switches as toggles, runs them, saves a session and loads it again with the values that were set. Nothing may crash and Ardour may
# print no warning about the plug-ins.
# It runs with a scratch home (ardour-home.sh).
# Usage: ardour-session-check.sh VST3_BUNDLE LV2_BUNDLE
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VST3="$(cd "$1" && pwd)"
LV2="$(cd "$2" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

source "$HERE/ardour-home.sh"
LUA="$(command -v ardour7-lua || command -v ardour8-lua)"

run() {
    local script="$1"
    if ! "$LUA" "$HERE/$script" "$WORK/session" > "$WORK/$script.out" 2> "$WORK/$script.err"; then
        echo "$script failed:"; cat "$WORK/$script.out" "$WORK/$script.err"; exit 1
    fi
    # The Lua tool reports a failed assertion on its output and carries on.
    if grep -q "^Error:" "$WORK/$script.out" "$WORK/$script.err"; then
        echo "$script failed:"; cat "$WORK/$script.out" "$WORK/$script.err"; exit 1
    fi
    if grep -iE "warning: (patch|property)|X Window System error|Segmentation" "$WORK/$script.out" "$WORK/$script.err"; then
        echo "$script: Ardour complained"; exit 1
    fi
    grep -E "^(loaded|saved|reloaded|checked)" "$WORK/$script.out"
}
run build-session.lua
run check-session.lua
echo "Ardour: both plug-ins load as equalisers, run, save and reload"
