#!/usr/bin/env bash
# The offline demo: writes pink noise with three resonances, analyses it as the plug-in's
# ANALYZE would, renders it through two hand-set bands and with the proposed cuts applied, and
# paints the editor as it looks while that signal plays.
# Usage: scripts/demo.sh [path to the tarnwell program]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="${1:-$ROOT/build/tools/tarnwell}"
OUT="${DEMO_DIR:-$ROOT/out/demo}"
mkdir -p "$OUT"

"$TOOL" demo "$OUT/resonant-noise.wav"
echo "--- analysis of the demo signal"
"$TOOL" analyze "$OUT/resonant-noise.wav"
echo "--- render with two hand-set bands"
"$TOOL" render "$OUT/resonant-noise.wav" "$OUT/hand-set-bands.wav" \
    --set band1On=1 --set band1Freq=310 --set band1Gain=-6 --set band1Q=12 \
    --set band2On=1 --set band2Freq=1250 --set band2Gain=-6 --set band2Q=12
echo "--- render with the proposed cuts applied"
"$TOOL" render "$OUT/resonant-noise.wav" "$OUT/proposed-cuts.wav" --apply-cuts
echo "--- pictures of the editor playing the demo signal"
"$TOOL" snapshot "$OUT/editor"
echo "Demo files are in $OUT"
