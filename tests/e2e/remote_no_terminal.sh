#!/usr/bin/env bash
# A remote call as a BBS may start it: no terminal at all.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
/usr/bin/python3 "$(dirname "$0")/remote_calls.py" no_terminal "$WORK" "$BIN"
