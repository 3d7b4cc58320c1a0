#!/usr/bin/env bash
# A local game needs the console's terminal: without one (standard input or
# output not a terminal, as with `make play | tee log`) the door ends at
# once with one line on stderr and in the log, exit code 1, nothing asked.
# With the local screen up, a log that cannot be written is told after the
# screen is gone, not over it.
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

# A log in a directory that does not exist, with the local screen up.
start 80 25 "$BIN/tvdoor" TALVENOR.cfg /L --log "'$WORK/none/t.log'"
wait_for "Please enter your name:"
keys "Ann" Enter
wait_for "New Player"
screen_text | grep -q "cannot write the log" && fail "the notice was written over the local screen"
keys F9
code=$(wait_exit)
[ "$code" = 0 ] || fail "F9 with a lost log: exit code $code"
screen_text | grep -qF "tvdoor: cannot write the log '$WORK/none/t.log'" ||
  fail "the notice was not told after the screen"
echo "PASS local console"
