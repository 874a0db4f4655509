#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch folder and checks it as
# a packager and a user would: what it holds, that its binaries are stripped while the build
# tree's are not, Debian's own checker (lintian), the desktop entry, the AppStream metadata, the
# manual pages against the program's --help, and that the packaged command-line program runs.
# A check whose tool is missing is skipped with a message (scripts/bootstrap.sh installs them all).
# Usage: deb-check.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$(cd "$1" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
ROOT="$WORK/root"
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "skipped: $* (scripts/bootstrap.sh installs it)"; }
have() { command -v "$1" >/dev/null; }

(cd "$WORK" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB > cpack.log) || { cat "$WORK/cpack.log"; exit 1; }
DEB="$(ls "$WORK"/tarnwell_*_amd64.deb)"
echo "built $(basename "$DEB")"
dpkg-deb -x "$DEB" "$ROOT"

# What it holds.
for path in usr/bin/tarnwell usr/bin/Tarnwell \
            usr/lib/vst3/Tarnwell.vst3/Contents/x86_64-linux/Tarnwell.so \
            usr/lib/lv2/Tarnwell.lv2/manifest.ttl usr/lib/lv2/Tarnwell.lv2/dsp.ttl usr/lib/lv2/Tarnwell.lv2/libTarnwell.so \
            usr/share/man/man1/tarnwell.1.gz usr/share/man/man1/Tarnwell.1.gz \
            usr/share/applications/tarnwell.desktop usr/share/icons/hicolor/scalable/apps/tarnwell.svg \
            usr/share/metainfo/audio.tarnwell.tarnwell.metainfo.xml \
            usr/share/doc/tarnwell/changelog.gz usr/share/doc/tarnwell/copyright; do
    [ -s "$ROOT/$path" ] || fail "missing from the package: /$path"
done
dpkg-deb -f "$DEB" Depends | grep -q "libc6" || fail "no library dependencies worked out"
grep -q "GNU AFFERO GENERAL PUBLIC LICENSE" "$ROOT/usr/share/doc/tarnwell/copyright" || fail "the licence is not the AGPL"
"$ROOT/usr/bin/tarnwell" --help | grep -q "tarnwell render" || fail "the packaged tarnwell does not run"

# Control fields: a contact with an address, description lines a terminal shows whole.
dpkg-deb -f "$DEB" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' \
    || fail "the Maintainer field names no address: $(dpkg-deb -f "$DEB" Maintainer)"
long_lines="$(dpkg-deb -f "$DEB" Description | awk 'length($0) > 80')"
[ -z "$long_lines" ] || fail "description lines longer than 80 characters: $long_lines"
zcat "$ROOT/usr/share/doc/tarnwell/changelog.gz" | head -n 1 | grep -qF "tarnwell ($(dpkg-deb -f "$DEB" Version))" \
    || fail "the changelog does not start with this version: $(zcat "$ROOT/usr/share/doc/tarnwell/changelog.gz" | head -n 1)"

# Stripped in the package, with the symbols still in the build tree's copies.
has_symbols() { readelf -S "$1" | grep -q '\.symtab'; }
for binary in usr/bin/tarnwell usr/bin/Tarnwell usr/lib/vst3/Tarnwell.vst3/Contents/x86_64-linux/Tarnwell.so \
              usr/lib/lv2/Tarnwell.lv2/libTarnwell.so; do
    ! has_symbols "$ROOT/$binary" || fail "/$binary is not stripped"
done
has_symbols "$BUILD_DIR/tools/tarnwell" || fail "the build tree's tarnwell lost its symbols"

# Debian's package checker, as a packager runs it: no error and no warning.
if have lintian; then
    lintian --fail-on error,warning --no-tag-display-limit "$DEB" > "$WORK/lintian.log" 2>&1 \
        || { cat "$WORK/lintian.log"; fail "lintian reports errors or warnings"; }
    ! grep -E '^[EW]: ' "$WORK/lintian.log" || fail "lintian reports errors or warnings"
    echo "lintian: no error and no warning"
else
    skip "lintian is not installed"
fi

# The desktop entry, and the icon it names.
if have desktop-file-validate; then
    desktop-file-validate "$ROOT/usr/share/applications/tarnwell.desktop" || fail "desktop-file-validate rejects the desktop entry"
    echo "desktop-file-validate: the desktop entry is valid"
else
    skip "desktop-file-validate is not installed"
fi
icon="$(sed -n 's/^Icon=//p' "$ROOT/usr/share/applications/tarnwell.desktop")"
[ -n "$icon" ] && [ -s "$ROOT/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry names no icon the package holds"

# Software-centre metadata.
if have appstreamcli; then
    appstreamcli validate --no-net "$ROOT/usr/share/metainfo/audio.tarnwell.tarnwell.metainfo.xml" > "$WORK/appstream.log" 2>&1 \
        || { cat "$WORK/appstream.log"; fail "appstreamcli rejects the metadata"; }
    echo "appstreamcli: the metadata is valid"
else
    skip "appstreamcli is not installed"
fi

# The manual pages: lint-clean with both formatters, and rendered without a warning.
mkdir -p "$WORK/man"
for page in tarnwell Tarnwell; do
    zcat "$ROOT/usr/share/man/man1/$page.1.gz" > "$WORK/man/$page.1"
    if have mandoc; then
        mandoc -T lint -W warning "$WORK/man/$page.1" || fail "mandoc finds faults in $page(1)"
    else
        skip "mandoc is not installed"
    fi
    if have groff; then
        warnings="$(groff -ww -z -man "$WORK/man/$page.1" 2>&1)"
        [ -z "$warnings" ] || fail "groff warns about $page(1): $warnings"
    else
        skip "groff is not installed"
    fi
    if have man; then
        warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$WORK/man/$page.1" 2>&1 > /dev/null)"
        [ -z "$warnings" ] || fail "man -l warns about $page(1): $warnings"
    else
        skip "man is not installed"
    fi
done

# tarnwell(1) says what tarnwell --help says: every command, and for each the very text of its
# help (options and their descriptions), and no option the program does not know.
if have man; then
    render() { LC_ALL=C MANWIDTH=1000 man -E ascii -l "$1" | col -b; }
elif have mandoc; then
    render() { mandoc -T ascii -O width=1000 "$1" | col -b; }
else
    render() { return 1; }
fi
if render "$WORK/man/tarnwell.1" > "$WORK/tarnwell.txt" 2>/dev/null; then
    TOOL="$ROOT/usr/bin/tarnwell"
    normalise() { tr -s ' \n\t' '   ' | sed 's/^ //; s/ $//'; }
    commands="$("$TOOL" --help | awk '/^  tarnwell / { if (!seen[$2]++) print $2 }')"
    [ -n "$commands" ] || fail "tarnwell --help lists no commands"
    man_commands="$(awk '/^[A-Z]/ { inside = ($0 == "COMMANDS") } inside && /^   [a-z]/ { print $1 }' "$WORK/tarnwell.txt")"
    [ "$commands" = "$man_commands" ] || fail "tarnwell(1) documents the commands \"$(echo $man_commands)\", --help lists \"$(echo $commands)\""
    "$TOOL" --help | awk '/^  tarnwell / { sub(/^ +/, ""); print }' | while read -r line; do
        normalise < "$WORK/tarnwell.txt" | grep -qF -- "$(echo "$line" | normalise)" || fail "the synopsis lacks: $line"
    done
    for command in $commands; do
        awk -v command="$command" '/^[A-Z]/ { inside = 0 } /^   [a-z]/ { inside = ($1 == command) } inside' "$WORK/tarnwell.txt" > "$WORK/section.txt"
        "$TOOL" "$command" --help > "$WORK/help.txt"
        normalise < "$WORK/section.txt" | grep -qF -- "$(normalise < "$WORK/help.txt")" \
            || { echo "word by word, --help (<) against the manual page (>):"
                 diff <(normalise < "$WORK/help.txt" | tr ' ' '\n') <(normalise < "$WORK/section.txt" | tr ' ' '\n') || true
                 fail "tarnwell(1) does not say what tarnwell $command --help says"; }
        help_options="$(grep -oE '^  --[a-z-]+' "$WORK/help.txt" | sed 's/^ *//' | sort)"
        man_options="$(grep -oE '^ {7}--[a-z-]+' "$WORK/section.txt" | sed 's/^ *//' | sort)"
        [ "$help_options" = "$man_options" ] \
            || fail "$command: tarnwell(1) documents $(echo $man_options), --help $(echo $help_options)"
    done
    for section in "EXIT STATUS" FILES EXAMPLES; do
        grep -qx "$section" "$WORK/tarnwell.txt" || fail "tarnwell(1) has no $section section"
    done
    grep -qF "~/.config/Tarnwell.settings" "$WORK/tarnwell.txt" || fail "tarnwell(1) does not name the settings file"
    echo "tarnwell(1) says what --help says for the commands $(echo $commands)"
else
    skip "neither man nor mandoc is installed to render the manual page"
fi

echo "the package holds the plug-ins, the programs, their manual pages, the desktop entry with its icon,"
echo "the metadata, the changelog and the licence; its binaries are stripped and its tarnwell runs"
