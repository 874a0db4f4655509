#!/usr/bin/env bash
# Writes tarnwell(1) from its template, filling SYNOPSIS from `tarnwell --help` and COMMANDS from
# `tarnwell COMMAND --help`, so that the manual page says exactly what the program says.
# Usage: make-manpage.sh TOOL TEMPLATE OUTPUT
set -euo pipefail
TOOL="$1"
TEMPLATE="$2"
OUTPUT="$3"

# roff text: backslashes and hyphens escaped, and a leading dot or quote kept as text.
roff_escape='
function roff(s)
{
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.'"'"']/)
        s = "\\&" s
    return s
}
function trim(s)
{
    sub(/^ +/, "", s)
    sub(/ +$/, "", s)
    return s
}'

# usage: lines "  tarnwell COMMAND ..." with continuation lines indented further.
synopsis() {
    "$TOOL" --help | awk "$roff_escape"'
        /^  tarnwell / {
            if (n++) print ".br"
            line = trim($0)
            sub(/^tarnwell /, "", line)
            print ".B tarnwell"
            print roff(line)
            next
        }
        /^   +[^ ]/ && n { print roff(trim($0)) }'
}

commands() {
    "$TOOL" --help | awk '/^  tarnwell / { if (!seen[$2]++) print $2 }'
}

# One command: its first line as the heading, then its description, then one tagged paragraph
# per option ("  --name [ARG]   text", continued by lines indented to the text).
command_section() {
    local command="$1"
    "$TOOL" "$command" --help | awk -v command="$command" "$roff_escape"'
        NR == 1 {
            print ".SS " command
            line = trim($0)
            sub("^tarnwell " command " ?", "", line)
            print ".B tarnwell " command
            if (line != "") print roff(line)
            print ".PP"
            next
        }
        /^  --/ {
            line = trim($0)
            if (match(line, /  +/)) {
                head = substr(line, 1, RSTART - 1)
                text = substr(line, RSTART + RLENGTH)
            } else {
                head = line
                text = ""
            }
            name = head
            argument = ""
            if (match(head, / /)) {
                name = substr(head, 1, RSTART - 1)
                argument = substr(head, RSTART + 1)
            }
            print ".TP"
            if (argument != "")
                print "\\fB" roff(name) "\\fR \\fI" roff(argument) "\\fR"
            else
                print ".B " roff(name)
            if (text != "") print roff(text)
            next
        }
        /^ +[^ ]/ { print roff(trim($0)) }'
}

for marker in %SYNOPSIS% %COMMANDS%; do
    grep -qx "$marker" "$TEMPLATE" || { echo "make-manpage.sh: $TEMPLATE has no $marker line" >&2; exit 1; }
done

{
    synopsis > "$OUTPUT.synopsis"
    for command in $(commands); do
        command_section "$command"
    done > "$OUTPUT.commands"
    [ -s "$OUTPUT.synopsis" ] && [ -s "$OUTPUT.commands" ] || { echo "make-manpage.sh: $TOOL printed no usable help" >&2; exit 1; }
    awk -v synopsis="$OUTPUT.synopsis" -v commands="$OUTPUT.commands" '
        $0 == "%SYNOPSIS%" { while ((getline line < synopsis) > 0) print line; next }
        $0 == "%COMMANDS%" { while ((getline line < commands) > 0) print line; next }
        { print }' "$TEMPLATE" > "$OUTPUT.partial"
    mv "$OUTPUT.partial" "$OUTPUT"
} || { rm -f "$OUTPUT.synopsis" "$OUTPUT.commands" "$OUTPUT.partial"; exit 1; }
rm -f "$OUTPUT.synopsis" "$OUTPUT.commands"
