#!/usr/bin/env bash
# Hostile callers against the real door on each line kind: the compression
# stream, floods of negotiations, of an endless subnegotiation, of keys in
# the terminal probe and of echoed keys to a caller who reads nothing,
# extreme window sizes, telnet commands cut at every byte. The door must
# live on (or end as on a hang-up), stay within a few megabytes of an idle
# call, end within a second of a SIGTERM, and the call must go on.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
/usr/bin/python3 "$(dirname "$0")/hostile_streams.py" "$WORK" "$BIN" "${@:3}"
