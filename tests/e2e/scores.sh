#!/usr/bin/env bash
# The standings bulletins as a caller and a browser see them: tvscores on a
# table of small character files, the ANSI screens drawn on an 80 x 24
# terminal (pyte), the data parsed, the page opened in headless Chromium.
set -u
BIN=$(cd "${1:?bin directory}" && pwd)
exec /usr/bin/python3 "$(dirname "$0")/scores.py" "$BIN"
