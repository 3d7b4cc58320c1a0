#!/usr/bin/env bash
# The sysop's F9 ends the call at once, exit code 0, nothing saved; a
# terminal that is too small gets a clear message before the name is asked.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
printf 'Old Player\r\nOldie\r\n3\r\n24\r\n50\r\n7\r\n300\r\n3\r\n2\r\n4\r\n' > "$WORK/game/Char.Dat"
cp "$WORK/game/Char.Dat" "$WORK/before"

start 80 25 "$BIN/tvdoor" TALVENOR.cfg /L
wait_for "Please enter your name:"
keys "Old Player" Enter
wait_for "ENTER"
keys Enter
wait_for "Name   : Oldie"
keys F9
code=$(wait_exit)
[ "$code" = 0 ] || fail "F9: exit code $code"
cmp -s "$WORK/before" "$WORK/game/Char.Dat" || fail "F9 changed Char.Dat"
$T kill-server 2>/dev/null

# Refused before the name is asked, saying what it is and what it needs.
start 80 24 "$BIN/tvdoor" TALVENOR.cfg /L
code=$(wait_exit)
[ "$code" = 1 ] || fail "small terminal: exit code $code"
screen_text | grep -qxF "tvdoor: The local screen needs at least 80 x 25; this terminal is 80 x 24." ||
  fail "no message about the terminal size"
screen_text | grep -q "Please enter your name" && fail "the name was asked on a small terminal"
cmp -s "$WORK/before" "$WORK/game/Char.Dat" || fail "small terminal changed Char.Dat"
echo "PASS sysop quit and small terminal"
