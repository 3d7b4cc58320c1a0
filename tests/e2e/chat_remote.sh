#!/usr/bin/env bash
# The sysop chats with a remote caller and drops to a shell; afterwards both
# screens are the game's again.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
/usr/bin/python3 "$(dirname "$0")/chat_caller.py" "$WORK" "$BIN" $T
