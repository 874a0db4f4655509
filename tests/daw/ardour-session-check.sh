#!/usr/bin/env bash
# Tarnwell in Ardour, without its window: Ardour (Debian's ardour, its Lua session tool and the
# Dummy audio backend) finds the built VST3 and LV2, files them as equalisers, runs them, saves a
# session and loads it again with the values that were set. Nothing may crash and Ardour may
# print no warning about the plug-ins.
# Ardour reads plug-ins and its settings from the home folder, so the check runs with a scratch
# home that holds only the built bundles and a configuration that shows the Dummy backend.
# Usage: ardour-session-check.sh VST3_BUNDLE LV2_BUNDLE
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
VST3="$(cd "$1" && pwd)"
LV2="$(cd "$2" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

export HOME="$WORK/home"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.config/ardour7"
ln -s "$VST3" "$HOME/.vst3/Tarnwell.vst3"
ln -s "$LV2" "$HOME/.lv2/Tarnwell.lv2"
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

# Ardour loads a VST3 only once its scanner has indexed the bundle, by its full path.
SCANNER="$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | tail -n 1)"
LUA="$(command -v ardour7-lua || command -v ardour8-lua)"
LD_LIBRARY_PATH="$(dirname "$SCANNER")" "$SCANNER" -q -f "$HOME/.vst3/Tarnwell.vst3"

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
