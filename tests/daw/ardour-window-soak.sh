#!/usr/bin/env bash
# Tarnwell's window in Ardour's GUI, driven with real X input: Ardour 7 (Debian's ardour) runs on
# the Dummy backend under its own Xvfb with openbox, and the plug-in's window is opened from the
# mixer strip, resized, swapped for Ardour's generic controls and back, clicked (ANALYZE) and
# closed, CYCLES times (200 by default, under two minutes). It passes only if Ardour is alive at
# the end and printed no X error. It first measures the window's limits: the VST3's must shrink to
# 882 x 585, grow to 1470 x 975 and shrink back (plus Ardour's toolbar); the LV2's are printed
# (Ardour keeps an LV2 window at least as large as the size the plug-in asked for when it opened).
#
# ctest runs it for each format when Ardour and the tools are installed (the bootstrap installs
# them). It clicks at screen positions of Ardour 7.3's engine dialog and mixer on a 1920 x 1200
# screen, so another Ardour version or theme needs other positions; after the start it waits for
# the windows it expects instead of sleeping. Needs ardour, openbox, xvfb, xdotool, wmctrl and
# x11-utils.
# Usage: ardour-window-soak.sh VST3|LV2 VST3_BUNDLE LV2_BUNDLE [CYCLES]
set -euo pipefail
FORMAT="$1"
VST3="$(cd "$2" && pwd)"
LV2="$(cd "$3" && pwd)"
CYCLES="${4:-200}"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/ardour-home.sh"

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
"$(command -v ardour7-lua || command -v ardour8-lua)" "$WORK/session.lua" > "$WORK/session.log" 2>&1
[ -f "$WORK/session/soak.ardour" ] || { echo "no session:"; cat "$WORK/session.log"; exit 1; }

# A display of its own, free of other tests' windows: the X server takes the first free number
# (its lock files keep two soaks started at once apart) and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3> "$WORK/display" > "$WORK/xvfb.log" 2>&1 & PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start:"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' < "$WORK/display")"
for _ in $(seq 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
# openbox as installed, but without its Alt+click bindings, which would take the Alt+double-click
# meant for Ardour.
sed '/<mousebind button="A-Left"/,/<\/mousebind>/d' /etc/xdg/openbox/rc.xml > "$WORK/openbox.xml"
openbox --config-file "$WORK/openbox.xml" > "$WORK/openbox.log" 2>&1 & PIDS+=($!)
sleep 1
ardour -n -a "$WORK/session/soak.ardour" > "$WORK/ardour.out" 2> "$WORK/ardour.err" & ARDOUR=$!; PIDS+=($ARDOUR)

fail() {
    echo "$*"; tail -n 20 "$WORK/ardour.err"
    if command -v import > /dev/null; then import -window root "${TMPDIR:-/tmp}/ardour-window-soak.png" && echo "screen: ${TMPDIR:-/tmp}/ardour-window-soak.png"; fi
    exit 1
}
# Polls a condition every 50 ms for up to ten seconds (TRIES sets the number of polls).
until_true() {
    for _ in $(seq "${TRIES:-200}"); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
# Does something until a condition holds, in case the toolkit took a click for another.
do_until() {
    local action="$1"; shift
    for _ in 1 2 3 4 5; do
        "$action"
        TRIES=30 until_true "$@" && return 0
    done
    return 1
}
titled() { wmctrl -l | grep -q "$1"; }

# Past the engine dialogs: a warning about the changed device (a window without a title), then
# the Dummy backend and Start.
for _ in $(seq 90); do
    sleep 1
    titled "Audio/MIDI Setup" && break
    if wmctrl -l | awk 'NF == 3' | grep -q .; then xdotool key Return; fi
done
sleep 1
xdotool mousemove 967 478 click 1; sleep 1   # Audio System
xdotool mousemove 951 522 click 1; sleep 1   # None (Dummy)
xdotool mousemove 1180 779 click 1           # Start
for _ in $(seq 60); do sleep 1; titled "soak - Ardour" && break; done
sleep 5
for w in $(wmctrl -l | awk '/Plugin Manager|Scanning/ {print $1}'); do wmctrl -ic "$w"; done
xdotool key Return; sleep 1
xdotool mousemove 1611 323 click 1; sleep 2  # Mix

PX=615; PY=478 # the plug-in's entry in the mixer strip
# Ardour gives the plug-in's own window and its generic controls the same title; the generic
# window has no toolbar button row of the plug-in's size, so they are told apart by window id.
ours() { wmctrl -l | awk '/Tarnwell \(by Tarnwell Audio\)/ {print $1}' | tail -n 1; }
size() { wmctrl -lG | awk -v w="$1" '$1 == w {print $5 "x" $6}'; }
opened_other_than() { local w; w="$(ours)"; [ -n "$w" ] && [ "$w" != "$1" ]; }
none_open() { [ -z "$(ours)" ]; }
# A double-click on the entry shows the plug-in's own window; the context menu's second entry,
# "Edit with generic controls...", replaces it with Ardour's generic view.
# The toolkit takes a press within its double-click time of the last double-click at the same
# place for a third click, and the double-click is lost; a press a few pixels away starts a new
# count. So each double-click lands on the other half of the entry than the one before. With Alt
# held, Ardour shows its generic controls instead (the window manager's Alt bindings are off).
side=0
double_click() {
    side=$(( 1 - side ))
    xdotool mousemove $(( PX - 15 + 40 * side )) $PY "$@"
}
own_window() { double_click click --repeat 2 --delay 60 1; }
generic_window() { double_click keydown alt click --repeat 2 --delay 60 1 keyup alt; }
close_all() { for w in $(wmctrl -l | awk '/Tarnwell \(by Tarnwell Audio\)/ {print $1}'); do wmctrl -ic "$w"; done; }

do_until own_window opened_other_than none || fail "the plug-in's window did not open"
W="$(ours)"
xdotool windowmove "$W" 700 0
echo "opened at $(size "$W") (Ardour's toolbar adds 34 pixels)"
# The size stops changing once Ardour and the plug-in agree on it.
settled_size() {
    local last="" now
    for _ in $(seq 100); do
        sleep 0.1
        now="$(size "$W")"
        [ "$now" = "$last" ] && { echo "$now"; return; }
        last="$now"
    done
    echo "$now"
}
xdotool windowsize "$W" 800 500; small="$(settled_size)"
xdotool windowsize "$W" 1470 1009; big="$(settled_size)"
xdotool windowsize "$W" 800 500; back="$(settled_size)"
echo "shrinks to $small, grows to $big, shrinks again to $back"
if [ "$FORMAT" = VST3 ]; then
    [ "$small" = 882x619 ] || fail "the window did not shrink to 882 x 585"
    [ "$big" = 1470x1009 ] || fail "the window did not grow to 1470 x 975"
    [ "$back" = 882x619 ] || fail "the window did not shrink again to 882 x 585"
fi
close_all
until_true none_open || fail "the plug-in's window did not close"

started=$(date +%s)
for i in $(seq "$CYCLES"); do
    kill -0 "$ARDOUR" 2>/dev/null || fail "Ardour died before cycle $i"
    do_until own_window opened_other_than none || fail "cycle $i: the plug-in's window did not open"
    W="$(ours)"
    xdotool windowmove "$W" 700 0 windowsize "$W" 1200 820 windowsize "$W" 1000 700
    generic_window
    until_true opened_other_than "$W" || fail "cycle $i: the generic controls did not replace the plug-in's window"
    G="$(ours)"
    do_until own_window opened_other_than "$G" || fail "cycle $i: the plug-in's window did not come back"
    W="$(ours)"
    xdotool windowmove "$W" 700 0 mousemove 780 169 click 1 # ANALYZE
    close_all
    until_true none_open || fail "cycle $i: the plug-in's window did not close"
    if grep -q "X Window System error" "$WORK/ardour.err"; then fail "X error in cycle $i"; fi
done
seconds=$(( $(date +%s) - started ))
sleep 1
kill -0 "$ARDOUR" 2>/dev/null || fail "Ardour died after the last cycle"
if grep -q "X Window System error" "$WORK/ardour.err"; then fail "X error"; fi
echo "Ardour alive after $CYCLES cycles of the $FORMAT window in $seconds s, no X error"
