#!/usr/bin/env bash
# A local game needs the console's terminal: without one (standard input or
# output not a terminal, as with `make play | tee log`) the door ends at
# once with one line on stderr and in the log, exit code 1, nothing asked.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
G="$WORK/game"

# Standard input not a terminal: no tmux needed.
(cd "$G" && timeout 10 "$BIN/tvdoor" TALVENOR.cfg /L </dev/null >"$WORK/out" 2>"$WORK/err")
rc=$?
[ "$rc" = 1 ] || fail "stdin not a terminal: exit code $rc ($(cat "$WORK/out" "$WORK/err"))"
[ ! -s "$WORK/out" ] || fail "stdin not a terminal: wrote on stdout: $(cat "$WORK/out")"
[ "$(cat "$WORK/err")" = "tvdoor: The local screen needs a terminal, and standard input is not one." ] ||
  fail "stdin not a terminal: stderr: $(cat "$WORK/err")"
grep -qF "node ? error The local screen needs a terminal, and standard input is not one." "$G/talvenor.log" ||
  fail "not in the log: $(cat "$G/talvenor.log")"

# Standard output not a terminal, the line on the sysop's terminal.
start 80 25 "$BIN/tvdoor" TALVENOR.cfg /L ">'$WORK/out'"
code=$(wait_exit)
[ "$code" = 1 ] || fail "stdout not a terminal: exit code $code"
screen_text | grep -qF "tvdoor: The local screen needs a terminal, and standard output is not one." ||
  fail "stdout not a terminal: no message"
[ ! -s "$WORK/out" ] || fail "stdout not a terminal: the name was asked: $(cat "$WORK/out")"
grep -q " start " "$G/talvenor.log" && fail "a call started: $(cat "$G/talvenor.log")"

echo "PASS local console"
