#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch folder and checks that
# it holds what it should and that the packaged command-line program runs.
# Usage: deb-check.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$(cd "$1" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

(cd "$WORK" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB > cpack.log) || { cat "$WORK/cpack.log"; exit 1; }
DEB="$(ls "$WORK"/tarnwell_*_amd64.deb)"
echo "built $(basename "$DEB")"

dpkg-deb -x "$DEB" "$WORK/root"
for path in usr/bin/tarnwell usr/bin/Tarnwell \
            usr/lib/vst3/Tarnwell.vst3/Contents/x86_64-linux/Tarnwell.so \
            usr/lib/lv2/Tarnwell.lv2/manifest.ttl usr/lib/lv2/Tarnwell.lv2/dsp.ttl usr/lib/lv2/Tarnwell.lv2/libTarnwell.so \
            usr/share/applications/tarnwell.desktop usr/share/doc/tarnwell/copyright; do
    [ -s "$WORK/root/$path" ] || { echo "missing from the package: /$path"; exit 1; }
done

dpkg-deb -f "$DEB" Depends | grep -q "libc6" || { echo "no library dependencies worked out"; exit 1; }
grep -q "GNU AFFERO GENERAL PUBLIC LICENSE" "$WORK/root/usr/share/doc/tarnwell/copyright"
"$WORK/root/usr/bin/tarnwell" --help | grep -q "tarnwell render" || { echo "the packaged tarnwell does not run"; exit 1; }
echo "the package holds the plug-ins, the programs, the desktop entry and the licence; its tarnwell runs"
