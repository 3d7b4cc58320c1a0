#!/usr/bin/env bash
# A new player's remote call: the door asks the caller's terminal for ANSI,
# the caller creates a character and quits; the caller's screens are read
# from a terminal emulator.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
/usr/bin/python3 "$(dirname "$0")/remote_calls.py" new_player "$WORK" "$BIN" $T
