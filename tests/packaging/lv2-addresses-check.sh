#!/usr/bin/env bash
# The LV2 turtle's author addresses as an RDF reader sees them (sordi), after cmake/Lv2Addresses.cmake:
# the framework's own block first, whose empty IRIs name the turtle file itself, then one row per
# setting: an empty address is left out, an e-mail becomes a mailto: IRI, a web site stays as it is.
# Usage: lv2-addresses-check.sh SOURCE_DIR
set -euo pipefail
SCRIPT="$(cd "$1" && pwd)/cmake/Lv2Addresses.cmake"
command -v sordi >/dev/null || { echo "skipped: sordi is not installed (scripts/bootstrap.sh installs it)"; exit 0; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The framework's block, as it writes it for a vendor with no addresses.
framework_turtle() {
    printf '%s\n' \
        '@prefix doap:  <http://usefulinc.com/ns/doap#> .' \
        '@prefix foaf:  <http://xmlns.com/foaf/0.1/> .' \
        '' \
        '<urn:tarnwell:tarnwell>' \
        '	doap:maintainer [' \
        '		a foaf:Person ;' \
        '		foaf:name "Tarnwell Audio" ;' \
        "		foaf:homepage <$1> ;" \
        "		foaf:mbox <$2> ;" \
        '	] ;' \
        '	doap:name "Tarnwell" .'
}
objects() { sordi "$1" | awk -v p="<http://xmlns.com/foaf/0.1/$2>" '$2 == p { $1 = $2 = ""; sub(/^ +/, ""); sub(/ [.]$/, ""); print }'; }

# The fault: both empty IRIs are the file's own address.
framework_turtle "" "" > "$WORK/dsp.ttl"
[ "$(objects "$WORK/dsp.ttl" mbox)" = "<file://$WORK/dsp.ttl>" ] || fail "the framework's empty e-mail no longer names the file"

#     e-mail            web site                    foaf:mbox                  foaf:homepage
cases=(
    ""                  ""                          ""                         ""
    "dev@example.org"   ""                          "<mailto:dev@example.org>" ""
    ""                  "https://example.org"       ""                         "<https://example.org>"
    "dev@example.org"   "https://example.org/eq"    "<mailto:dev@example.org>" "<https://example.org/eq>"
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
    email="${cases[i]}" website="${cases[i + 1]}"
    framework_turtle "$website" "$email" > "$WORK/dsp.ttl"
    cmake -DTURTLE="$WORK/dsp.ttl" -DEMAIL="$email" -DWEBSITE="$website" -P "$SCRIPT"
    sordi "$WORK/dsp.ttl" > /dev/null 2> "$WORK/errors" && [ ! -s "$WORK/errors" ] \
        || fail "not valid turtle for e-mail \"$email\", web site \"$website\": $(cat "$WORK/errors")"
    [ "$(objects "$WORK/dsp.ttl" mbox)" = "${cases[i + 2]}" ] \
        || fail "e-mail \"$email\": foaf:mbox is \"$(objects "$WORK/dsp.ttl" mbox)\", not \"${cases[i + 2]}\""
    [ "$(objects "$WORK/dsp.ttl" homepage)" = "${cases[i + 3]}" ] \
        || fail "web site \"$website\": foaf:homepage is \"$(objects "$WORK/dsp.ttl" homepage)\", not \"${cases[i + 3]}\""
    [ "$(objects "$WORK/dsp.ttl" name)" = '"Tarnwell Audio"' ] || fail "the author's name was lost"
done
echo "author addresses: empty ones left out, e-mail as mailto:, web site kept"
