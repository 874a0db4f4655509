#!/usr/bin/env bash
# Tarnwell's window in Ardour's GUI, driven with real X input: Ardour 7 (Debian's ardour) runs on
# the Dummy backend under its own Xvfb with openbox, and the plug-in's window is opened from the
# mixer strip, resized, swapped for Ardour's generic controls and back, clicked (ANALYZE) and
# closed, CYCLES times. It passes only if Ardour is alive at the end and printed no X error. For
# the VST3 it first measures the window's limits: it must shrink to 882 x 585 and grow to
# 1470 x 975 (plus Ardour's toolbar).
#
# A manual check, not part of ctest: it clicks at screen positions of Ardour 7.3's dialogs and
# mixer on a 1920 x 1200 screen, so another Ardour version or theme needs other positions. About
# seven seconds a cycle. Needs ardour, openbox, xvfb, xdotool, wmctrl and x11-utils.
# Usage: ardour-window-soak.sh VST3|LV2 VST3_BUNDLE LV2_BUNDLE [CYCLES]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FORMAT="$1"
VST3="$(cd "$2" && pwd)"
LV2="$(cd "$3" && pwd)"
CYCLES="${4:-20}"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

export HOME="$WORK/home"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.config/ardour7"
ln -s "$VST3" "$HOME/.vst3/Tarnwell.vst3"
ln -s "$LV2" "$HOME/.lv2/Tarnwell.lv2"
touch "$HOME/.config/ardour7/.a7" # no first-run wizard
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
SCANNER="$(ls /usr/lib/ardour*/ardour-vst3-scanner | tail -n 1)"
LD_LIBRARY_PATH="$(dirname "$SCANNER")" "$SCANNER" -q -f "$HOME/.vst3/Tarnwell.vst3"

# The session: one stereo track with the plug-in.
cat > "$WORK/session.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = create_session ("$WORK/session", "soak", 48000)
local t = s:new_audio_track (2, 2, nil, 1, "Soak", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (s, "$( [ "$FORMAT" = VST3 ] && echo Tarnwell || echo urn:tarnwell:tarnwell )",
                                    ARDOUR.PluginType.$FORMAT, "")
assert (not p:isnil ())
t:add_processor_by_index (p, -1, nil, true)
s:save_state ("", false, false, false, false, false)
close_session ()
LUA
ardour7-lua "$WORK/session.lua" > "$WORK/session.log" 2>&1
[ -f "$WORK/session/soak.ardour" ] || { echo "no session:"; cat "$WORK/session.log"; exit 1; }

export DISPLAY=:$((100 + RANDOM % 800))
Xvfb "$DISPLAY" -screen 0 1920x1200x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 & PIDS+=($!)
sleep 2
openbox > "$WORK/openbox.log" 2>&1 & PIDS+=($!)
sleep 1
ardour -n -a "$WORK/session/soak.ardour" > "$WORK/ardour.out" 2> "$WORK/ardour.err" & ARDOUR=$!; PIDS+=($ARDOUR)

# Past the engine dialogs: a warning about the changed device (a window without a title), then
# the Dummy backend and Start.
for _ in $(seq 90); do
    sleep 1
    wmctrl -l | grep -q "Audio/MIDI Setup" && break
    if wmctrl -l | awk 'NF == 3' | grep -q .; then xdotool key Return; fi
done
sleep 1
xdotool mousemove 967 478 click 1; sleep 1   # Audio System
xdotool mousemove 951 522 click 1; sleep 1   # None (Dummy)
xdotool mousemove 1180 779 click 1           # Start
for _ in $(seq 60); do sleep 1; wmctrl -l | grep -q "soak - Ardour" && break; done
sleep 5
for w in $(wmctrl -l | awk '/Plugin Manager|Scanning/ {print $1}'); do wmctrl -ic "$w"; done
xdotool key Return; sleep 1
xdotool mousemove 1611 323 click 1; sleep 2  # Mix

PX=615; PY=478 # the plug-in's entry in the mixer strip
menu() { xdotool mousemove $PX $PY click 3; sleep 0.5; xdotool mousemove $((PX + 40)) $((PY + $1)) click 1; sleep 0.9; }
ours() { wmctrl -l | awk '/Tarnwell \(by Tarnwell Audio\)/ {print $1}' | tail -n 1; }
size() { wmctrl -lG | awk -v w="$1" '$1 == w {print $5 "x" $6}'; }
fail() {
    echo "$*"; tail -n 20 "$WORK/ardour.err"
    if command -v import > /dev/null; then import -window root "${TMPDIR:-/tmp}/ardour-window-soak.png" && echo "screen: ${TMPDIR:-/tmp}/ardour-window-soak.png"; fi
    exit 1
}

menu 26 # Edit...
W="$(ours)"
[ -n "$W" ] || fail "the plug-in's window did not open"
xdotool windowmove "$W" 700 0
echo "opened at $(size "$W") (Ardour's toolbar adds 34 pixels)"
if [ "$FORMAT" = VST3 ]; then
    xdotool windowsize "$W" 800 500; sleep 1.5; small="$(size "$W")"
    xdotool windowsize "$W" 1470 1009; sleep 1.5; big="$(size "$W")"
    echo "shrinks to $small, grows to $big"
    [ "$small" = 882x619 ] || fail "the window did not shrink to 882 x 585"
    [ "$big" = 1470x1009 ] || fail "the window did not grow to 1470 x 975"
fi
wmctrl -ic "$W"; sleep 0.5

for i in $(seq "$CYCLES"); do
    kill -0 "$ARDOUR" 2>/dev/null || fail "Ardour died before cycle $i"
    menu 26
    W="$(ours)"
    if [ -n "$W" ]; then
        xdotool windowmove "$W" 700 0; xdotool windowsize "$W" 1200 820; sleep 0.3; xdotool windowsize "$W" 1000 700; sleep 0.3
    fi
    menu 44 # Edit with generic controls...
    W="$(ours)"; [ -n "$W" ] && xdotool windowmove "$W" 700 0 && sleep 0.2
    menu 26 # back to the plug-in's own window
    W="$(ours)"
    if [ -n "$W" ]; then
        xdotool windowmove "$W" 700 0; sleep 0.3
        xdotool mousemove 780 169 click 1; sleep 0.3 # ANALYZE
    fi
    for w in $(wmctrl -l | awk '/Tarnwell \(by Tarnwell Audio\)/ {print $1}'); do wmctrl -ic "$w"; sleep 0.2; done
    grep -q "X Window System error" "$WORK/ardour.err" && fail "X error in cycle $i"
done
sleep 2
kill -0 "$ARDOUR" 2>/dev/null || fail "Ardour died after the last cycle"
grep -q "X Window System error" "$WORK/ardour.err" && fail "X error"
echo "Ardour alive after $CYCLES cycles of the $FORMAT window, no X error"
