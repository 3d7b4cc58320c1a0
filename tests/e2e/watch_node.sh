#!/usr/bin/env bash
# The sysop's watch of a call on a socket: tvwatch in tmux lists the node,
# mirrors it, sends F7, F10 and F9, detaches and comes back; another user is
# refused; a killed door's socket does not block the next call, whose
# caller's name holds a terminal's commands that reach no terminal.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
# The watcher's window must be a terminal that ncursesw knows.
/usr/bin/python3 "$(dirname "$0")/watch_calls.py" "$WORK" "$BIN" $T
