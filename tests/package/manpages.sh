#!/usr/bin/env bash
# The manual pages the build made: each formats without a warning, and each
# names every option its program's --help names.
#   manpages.sh BIN_DIR MAN_DIR
set -u
BIN=${1:?bin directory}
MAN=${2:?man directory}
status=0
fail() { echo "FAIL: $*"; status=1; }

for page in "$MAN"/*.6; do
    name=$(basename "$page" .6)
    # Markup scdoc did not take (an underscore after a letter is a letter)
    # stands beside a font change: ".node_N_.sock" for a placeholder.
    shown=$(grep -n -E '\\f[BIR][_*]|[_*]\\f[BIR]' "$page")
    [ -z "$shown" ] || fail "$name: markup shows through: $shown"
    warnings=$(groff -man -ww -z "$page" 2>&1) || fail "$name: groff failed"
    [ -z "$warnings" ] || fail "$name: $warnings"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name: man -l: $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -q "^$section" <<<"$text" || fail "$name: no $section"
    done
    # A page whose program is not built yet has no --help to compare.
    [ -x "$BIN/$name" ] || continue
    for opt in $("$BIN/$name" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        grep -q -- "^ *$opt\b" <<<"$text" || fail "$name: --help names $opt, the page does not describe it"
    done
done
[ $status = 0 ] && echo "PASS manual pages"
exit $status
