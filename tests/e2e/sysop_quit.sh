#!/usr/bin/env bash
# The sysop's F9 ends the call at once, exit code 0, nothing saved; a
# terminal that is too small gets a clear message.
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

start 70 20 "$BIN/tvdoor" TALVENOR.cfg /L
wait_for "Please enter your name:"
keys "Someone" Enter
code=$(wait_exit)
[ "$code" = 0 ] || fail "small terminal: exit code $code"
screen_text | grep -q "80 x 25" || fail "no message about the terminal size"
cmp -s "$WORK/before" "$WORK/game/Char.Dat" || fail "small terminal changed Char.Dat"
echo "PASS sysop quit and small terminal"
