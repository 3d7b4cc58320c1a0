#!/usr/bin/env bash
# A remote call whose caller pauses the door's output with XOFF and resumes
# it with XON; neither byte ever reaches the game as a key.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
/usr/bin/python3 "$(dirname "$0")/remote_calls.py" flow_control "$WORK" "$BIN" $T
