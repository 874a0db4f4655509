#!/usr/bin/env bash
# Makes the corpus ANALYZE is judged on: played notes with and without placed resonances,
# speech and noise through resonances, plain noise, bass lines against a room mode and drums
# with a ring, the notes through two synthesizers (timidity with freepats, fluidsynth with
# TimGM6mb). Every clip is 10 s; OUT_DIR/manifest.tsv says what each one holds and which half
# (tuning or held out) it belongs to.
# Usage: bench/corpus/make-corpus.sh OUT_DIR [--slice] [--juce-assets DIR]
#   --slice        only the few clips the unit tests read
#   --juce-assets  where JUCE's examples/Assets is (for singing.ogg and cello.wav)
#   TARNWELL=path  also takes the tarnwell program's demo signal
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

usage() { echo "usage: $0 OUT_DIR [--slice] [--juce-assets DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
OUT="$1"; shift
SLICE=()
ASSETS="$HOME/.cache/tarnwell/JUCE-8.0.6/examples/Assets"
while [ $# -gt 0 ]; do
    case "$1" in
        --slice) SLICE=(--slice) ;;
        --juce-assets) [ $# -ge 2 ] || usage; ASSETS="$2"; shift ;;
        *) usage ;;
    esac
    shift
done

for tool in timidity fluidsynth sox soxi espeak-ng python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
FREEPATS=/etc/timidity/freepats.cfg
[ -f "$FREEPATS" ] || { echo "$FREEPATS is needed (freepats)" >&2; exit 1; }
TIMGM6MB=/usr/share/sounds/sf2/TimGM6mb.sf2
[ -f "$TIMGM6MB" ] || { echo "$TIMGM6MB is needed (timgm6mb-soundfont)" >&2; exit 1; }

mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

DEMO=()
if [ -n "${TARNWELL:-}" ]; then
    [ -x "$TARNWELL" ] || { echo "TARNWELL=$TARNWELL is not a program" >&2; exit 1; }
    DEMO=(--demo)
fi

# Stale clips from an earlier run would not be in the new manifest.
rm -f "$OUT"/*.wav "$OUT/manifest.tsv"
# The manifest waits in WORK until every clip has been made and checked.
python3 "$HERE/corpus.py" plan "$WORK" "$WORK" "${SLICE[@]}" --juce-assets "$ASSETS" "${DEMO[@]}" >"$WORK/jobs"

# -R seeds sox's noise and dither the same on every run.
SOX=(sox -R -V1)
OUTFMT=(-b 24)
# Headroom for the +12 dB bells; every clip ends normalised to -3 dBFS peak.
PRE="gain -15"
POST="gain -n -3"

seconds() { soxi -D "$1"; }

# Drops leading silence (the synthesizers and espeak start late), loops what is short, cuts to 10 s.
fit10() {
    local in="$1" out="$2" trimmed="$1.trim.wav" length copies
    "${SOX[@]}" "$in" "$trimmed" silence 1 0.005 -50d
    length="$(seconds "$trimmed")"
    copies="$(python3 -c "import math,sys; print(max(0, math.ceil(10.0 / float(sys.argv[1])) - 1))" "$length")"
    if [ "$copies" -gt 0 ]; then
        "${SOX[@]}" "$trimmed" "${OUTFMT[@]}" "$out" repeat "$copies" trim 0 10 $POST
    else
        "${SOX[@]}" "$trimmed" "${OUTFMT[@]}" "$out" trim 0 10 $POST
    fi
    rm -f "$trimmed"
}

render_midi() {
    local mid="$1" rate="$2" out="$3" synth="$4" raw="$WORK/$(basename "$3" .wav).raw.wav"
    case "$synth" in
        timidity)
            # 60 % keeps four-note chords clear of clipping; 24 bits keep quiet patches' detail.
            # Debian's default timidity.cfg names a soundfont that is not installed; freepats is used.
            timidity -c "$FREEPATS" -A60 --output-24bit -Ow -s "$rate" -o "$raw" "$mid" 2> >(grep -v 'fluidr3_gm.cfg: No such file' >&2) >/dev/null ;;
        fluidsynth)
            # Gain 0.1 keeps four-note string chords clear of clipping (0.2, the default, clips
            # them); 24 bits keep quiet patches' detail; -r runs the synthesis at the clip's rate.
            fluidsynth -ni -q -g 0.1 -r "$rate" -T wav -O s24 -F "$raw" "$TIMGM6MB" "$mid" >/dev/null ;;
        *) echo "unknown synthesizer $synth" >&2; return 1 ;;
    esac
    [ "$(soxi -r "$raw")" = "$rate" ] || { echo "$synth rendered $(soxi -r "$raw") Hz, not $rate: $mid" >&2; return 1; }
    # A render that reached full scale clipped, and the clip would hold partials no instrument made.
    local peak
    peak="$("${SOX[@]}" "$raw" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')"
    awk -v p="$peak" 'BEGIN { exit !(p < -0.1) }' || { echo "$synth reached $peak dBFS: $mid" >&2; return 1; }
    fit10 "$raw" "$out"
    rm -f "$raw"
}

rms_db() { "${SOX[@]}" "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }

# The noise is cut from a longer seeded stream at a per-clip offset, so clips differ. Pink is
# filtered white noise: sox's own pinknoise clips at the high rates.
noise() {
    local out="$1" rate="$2" colour="$3" offset="$4" channels="$5" colouring=""
    [ "$colour" = pink ] && colouring="$(python3 "$HERE/corpus.py" pink "$rate")"
    # The rate goes on the null input: given only on the output, sox makes the noise at 48 kHz
    # and resamples it.
    "${SOX[@]}" -r "$rate" -c 1 -n -b 32 "$out" \
        synth "$(python3 -c "import sys; print(10 + float(sys.argv[1]))" "$offset")" whitenoise \
        $colouring trim "$offset" 10 channels "$channels"
}

run_job() {
    local kind="$1" file="$2"
    shift 2
    local out="$OUT/$file"
    case "$kind" in
        notes) render_midi "$2" "$1" "$out" "$3" ;;
        synthfx)
            render_midi "$2" "$1" "$WORK/$file" "$3"
            "${SOX[@]}" "$WORK/$file" "${OUTFMT[@]}" "$out" $PRE $4 $POST
            rm -f "$WORK/$file" ;;
        eq) "${SOX[@]}" "$OUT/$1" "${OUTFMT[@]}" "$out" $PRE $2 $POST ;;
        noisy)
            local clean="$OUT/$1" floor="$WORK/$file.noise.wav" gain
            noise "$floor.raw.wav" "$(soxi -r "$clean")" pink "$2" "$(soxi -c "$clean")"
            gain="$(awk -v m="$(rms_db "$clean")" -v n="$(rms_db "$floor.raw.wav")" 'BEGIN { print m - 30 - n }')"
            "${SOX[@]}" "$floor.raw.wav" "$floor" gain "$gain"
            "${SOX[@]}" -m -v 1 "$clean" -v 1 "$floor" "${OUTFMT[@]}" "$out" $PRE $3 $POST
            rm -f "$floor" "$floor.raw.wav" ;;
        noise)
            local effects="$4"
            [ "$effects" = "-" ] && effects=""
            noise "$WORK/$file" "$1" "$2" "$3" 1
            "${SOX[@]}" "$WORK/$file" "${OUTFMT[@]}" "$out" $PRE $effects $POST
            rm -f "$WORK/$file" ;;
        speech)
            local raw="$WORK/$file.speech.wav"
            espeak-ng -v "$1" -s 165 -g 1 -f "$WORK/speech.txt" -w "$raw"
            # Sentence pauses cut to 0.15 s, so the voice runs on through the 8 s.
            "${SOX[@]}" "$raw" "$raw.48k.wav" silence -l 1 0.02 -50d -1 0.15 -50d rate -v 48000 $PRE $2
            fit10 "$raw.48k.wav" "$out"
            rm -f "$raw" "$raw.48k.wav" ;;
        held)
            local copies
            copies="$(python3 -c "import math,sys; print(math.ceil(10.0 / float(sys.argv[1])) - 1)" "$(seconds "$1")")"
            "${SOX[@]}" "$1" -b 16 "$out" repeat "$copies" trim 0 10 $POST ;;
        demo)
            "$TARNWELL" demo "$WORK/$file" --seconds 10 --rate 48000 >/dev/null
            "${SOX[@]}" "$WORK/$file" "${OUTFMT[@]}" "$out" trim 0 10 $POST ;;
        *) echo "unknown job $kind" >&2; return 1 ;;
    esac
}

# Runs a list of jobs a few at a time; a clip that fails stops the corpus.
run_all() {
    local max failed=0
    max="$(nproc 2>/dev/null || echo 4)"
    while IFS=$'\t' read -r -a job; do
        [ "${#job[@]}" -gt 0 ] || continue
        ( run_job "${job[@]}" || { echo "failed: ${job[1]}" >&2; exit 1; } ) &
        if [ "$(jobs -rp | wc -l)" -ge "$max" ]; then
            wait -n || failed=1
        fi
    done
    while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
        wait -n || failed=1
    done
    # A job that ended between two counts is still owed its status.
    wait || failed=1
    return "$failed"
}

# The resonance clips start from the clean ones, so those come first.
{ grep -v -E $'^(eq|noisy)\t' "$WORK/jobs" || true; } | run_all
{ grep -E $'^(eq|noisy)\t' "$WORK/jobs" || true; } | run_all

# Every clip 10 s at its rate, not clipped, not silent.
bad=0
while IFS=$'\t' read -r file group rate _; do
    f="$OUT/$file"
    if [ ! -f "$f" ]; then echo "missing: $file" >&2; bad=1; continue; fi
    if [ "$(soxi -r "$f")" != "$rate" ] || [ "$(soxi -s "$f")" != "$((rate * 10))" ]; then
        echo "not 10 s at $rate Hz: $file" >&2; bad=1
    fi
    read -r peak rms < <("${SOX[@]}" "$f" -n stats 2>&1 | awk '/^Pk lev dB/ { p = $4 } /^RMS lev dB/ { r = $4 } END { print p, r }')
    if ! awk -v p="$peak" -v r="$rms" 'BEGIN { exit !(p < -1 && r > -50) }'; then
        echo "peak $peak dB, RMS $rms dB: $file" >&2; bad=1
    fi
done < <(tail -n +2 "$WORK/manifest.tsv")
[ "$bad" -eq 0 ] || exit 1
mv "$WORK/manifest.tsv" "$OUT/manifest.tsv"

echo "$(($(wc -l <"$OUT/manifest.tsv") - 1)) clips in $OUT"
tail -n +2 "$OUT/manifest.tsv" | cut -f2 | sort | uniq -c >&2
