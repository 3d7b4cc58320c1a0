#!/usr/bin/env bash
# A caller's terminal that does not answer the ANSI request is turned away.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
/usr/bin/python3 "$(dirname "$0")/remote_calls.py" no_ansi "$WORK" "$BIN" $T
