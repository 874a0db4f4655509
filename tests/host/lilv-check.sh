#!/usr/bin/env bash
# The LV2 bundle as lilv, the reference LV2 host library, sees it: listed by lv2ls, described by
# lv2info with its name, class and ports, the author's addresses only where the build set them,
# and nothing printed as a warning or an error.
# Usage: lilv-check.sh BUNDLE_FOLDER URI [EMAIL [WEBSITE]]
set -euo pipefail
export LV2_PATH="$(cd "$1" && pwd)"
URI="$2"
EMAIL="${3:-}"
WEBSITE="${4:-}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

lv2ls > "$WORK/list" 2> "$WORK/list.err"
grep -qx "$URI" "$WORK/list" || { echo "lv2ls does not list $URI:"; cat "$WORK/list"; exit 1; }

lv2info "$URI" > "$WORK/info" 2> "$WORK/info.err"
for expected in "Name: *Tarnwell" "Class: *Plugin" "Audio In 1" "Audio In 2" "Audio Out 1" "Audio Out 2"; do
    grep -q "$expected" "$WORK/info" || { echo "lv2info lacks $expected:"; cat "$WORK/info"; exit 1; }
done
# lv2info prints an address only when the bundle gives one; an empty IRI would show the turtle file.
address() { sed -n "s/^[[:space:]]*Author $1:[[:space:]]*//p" "$WORK/info"; }
expected_email="${EMAIL:+mailto:$EMAIL}"
[ "$(address Email)" = "$expected_email" ] || { echo "Author Email is \"$(address Email)\", not \"$expected_email\""; exit 1; }
[ "$(address Homepage)" = "$WEBSITE" ] || { echo "Author Homepage is \"$(address Homepage)\", not \"$WEBSITE\""; exit 1; }
if grep -qiE "warn|error" "$WORK/list.err" "$WORK/info.err"; then
    echo "lilv complained:"; cat "$WORK/list.err" "$WORK/info.err"; exit 1
fi
echo "lv2ls and lv2info: $URI as expected"
