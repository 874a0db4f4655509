#!/usr/bin/env bash
# Sets everything up, builds Tarnwell, installs the plug-ins, the standalone app, the command-line
# program and their manual pages for this user, and runs the offline demo.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
VST3_DIR="${VST3_DIR:-$HOME/.vst3}"
LV2_DIR="${LV2_DIR:-$HOME/.lv2}"
BIN_DIR="${BIN_DIR:-$HOME/.local/bin}"
MAN_DIR="${MAN_DIR:-$HOME/.local/share/man/man1}"

TARGETS="Tarnwell_VST3 Tarnwell_LV2 Tarnwell_Standalone tarnwell tarnwell_manpages" "$ROOT/scripts/build.sh" "$BUILD_DIR" \
    -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_BENCHMARKS=OFF

ARTEFACTS="$BUILD_DIR/src/Tarnwell_artefacts/${BUILD_TYPE:-Release}"
mkdir -p "$VST3_DIR" "$LV2_DIR" "$BIN_DIR" "$MAN_DIR"
rm -rf "$VST3_DIR/Tarnwell.vst3" "$LV2_DIR/Tarnwell.lv2"
cp -R "$ARTEFACTS/VST3/Tarnwell.vst3" "$VST3_DIR/"
cp -R "$ARTEFACTS/LV2/Tarnwell.lv2" "$LV2_DIR/"
install -m 755 "$ARTEFACTS/Standalone/Tarnwell" "$BIN_DIR/Tarnwell"
install -m 755 "$BUILD_DIR/tools/tarnwell" "$BIN_DIR/tarnwell"
install -m 644 "$BUILD_DIR/packaging/man/tarnwell.1.gz" "$BUILD_DIR/packaging/man/Tarnwell.1.gz" "$MAN_DIR/"

echo "Installed the VST3 plug-in:   $VST3_DIR/Tarnwell.vst3"
echo "Installed the LV2 plug-in:    $LV2_DIR/Tarnwell.lv2"
echo "Installed the standalone app: $BIN_DIR/Tarnwell"
echo "Installed the command line:   $BIN_DIR/tarnwell"
echo "Installed the manual pages:   $MAN_DIR/tarnwell.1.gz, Tarnwell.1.gz (man tarnwell, man Tarnwell)"

"$ROOT/scripts/demo.sh" "$BIN_DIR/tarnwell"

case ":$PATH:" in
    *":$BIN_DIR:"*) ;;
    *)
        echo
        echo "Note: $BIN_DIR is not on your PATH, so the shell will not find 'tarnwell' and 'Tarnwell' yet."
        echo "Run this line now, and add it to ~/.profile to keep it:"
        echo "    export PATH=\"$BIN_DIR:\$PATH\""
        ;;
esac
