#!/usr/bin/env bash
# Sets up everything Tarnwell needs to build on a Debian machine:
#   1. the build packages (installed only when missing),
#   2. the JUCE 8.0.6 source tree, kept in a per-user cache shared by every clone.
# Safe to run again: a second run only checks.
#
# Environment:
#   JUCE_DIR            use this JUCE tree instead of fetching one
#   TARNWELL_CACHE_DIR  cache folder (default: ~/.cache/tarnwell)
#   TARNWELL_SKIP_APT=1 do not install system packages
# Prints the JUCE tree path on its last line.
set -euo pipefail

JUCE_VERSION=8.0.6
JUCE_DEBIAN_VERSION=8.0.6+ds-2
JUCE_DEBIAN_SUITE=trixie
CACHE_DIR="${TARNWELL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwell}"

log() { echo "bootstrap: $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local wanted=(
        build-essential g++ clang cmake ninja-build pkg-config ccache git dpkg-dev
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
        libxrender-dev libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libpng-dev
        libjpeg-dev zlib1g-dev libcurl4-openssl-dev libfftw3-dev
        fonts-inter libxtst-dev jackd2 sndfile-tools lilv-utils xvfb xauth libgtest-dev libbenchmark-dev libclang-rt-14-dev
        lsp-plugins-lv2 # the reference EQ the host benchmark measures against
        lintian desktop-file-utils appstream mandoc groff-base man-db sordi lv2-dev # the package checks; lv2-dev also names the LV2's class for lilv
        liblilv-dev # the LV2 protocol tests host the plug-in through lilv
        ardour openbox xdotool wmctrl x11-utils # the Ardour checks under tests/daw
        timidity freepats sox espeak-ng # bench/corpus renders the notes study's clips
        fluidsynth timgm6mb-soundfont # bench/corpus renders the held-out half of those clips
    )
    local missing=()
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        log "system packages present"
        return
    fi
    log "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The mirror this machine already uses for Debian, so nothing here names a host.
debian_mirror() {
    local uri=""
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        uri=$(awk '
            /^URIs:/ { uris = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print uris; exit } }
        ' /etc/apt/sources.list.d/*.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 ~ /^deb(-src)?$/ && $0 !~ /security/ {
                for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    echo "$uri"
}

fetch_juce_debian() {
    local target="$1"
    local mirror
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || { log "no Debian mirror found in the apt configuration"; return 1; }
    local work
    work=$(mktemp -d)
    mkdir -p "$work/lists/partial" "$work/src"
    echo "deb-src $mirror $JUCE_DEBIAN_SUITE main" > "$work/sources.list"
    local opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=/nonexistent"
                -o "Dir::State::Lists=$work/lists" -o "APT::Get::List-Cleanup=0")
    log "fetching the JUCE $JUCE_DEBIAN_VERSION source package from $JUCE_DEBIAN_SUITE"
    # apt drops root privileges for downloads; the sandbox user must be able to write here
    chmod -R a+rwx "$work"
    apt-get "${opts[@]}" update -qq >&2
    (cd "$work/src" && apt-get "${opts[@]}" source -qq "juce=$JUCE_DEBIAN_VERSION" >&2)
    local tree
    tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'juce-*' | head -n 1)
    [ -n "$tree" ] && [ -f "$tree/CMakeLists.txt" ] || { log "unpacked tree not found"; return 1; }
    mkdir -p "$(dirname "$target")"
    rm -rf "$target.partial"
    mv "$tree" "$target.partial"
    mv "$target.partial" "$target"
    rm -rf "$work"
}

fetch_juce_upstream() {
    local target="$1"
    log "falling back to the upstream $JUCE_VERSION tag"
    rm -rf "$target.partial"
    git clone -q --depth 1 --branch "$JUCE_VERSION" https://github.com/juce-framework/JUCE.git "$target.partial" >&2
    mv "$target.partial" "$target"
}

main() {
    if [ "${TARNWELL_SKIP_APT:-0}" != 1 ] && command -v dpkg-query >/dev/null; then
        install_packages
    fi
    if [ -n "${JUCE_DIR:-}" ]; then
        [ -f "$JUCE_DIR/CMakeLists.txt" ] || { log "JUCE_DIR=$JUCE_DIR holds no JUCE tree"; exit 1; }
        log "using JUCE from $JUCE_DIR"
        echo "$JUCE_DIR"
        return
    fi
    local target="$CACHE_DIR/JUCE-$JUCE_VERSION"
    if [ -f "$target/CMakeLists.txt" ]; then
        log "JUCE $JUCE_VERSION present in $target"
    else
        fetch_juce_debian "$target" || fetch_juce_upstream "$target"
    fi
    echo "$target"
}

main "$@"
