#!/usr/bin/env bash
# A new player's whole call in local mode, from the logon to the save.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir

start 80 25 "$BIN/tvdoor" TALVENOR.cfg /L
wait_for "Please enter your name:"
keys "Test Caller" Enter
wait_for "Hello! New Player! Test Caller"
# The status rows: name, title, time and mode.
screen=$(screen_text)
row24=$(sed -n 24p <<<"$screen"); row25=$(sed -n 25p <<<"$screen")
grep -q "^ Test Caller" <<<"$row24" || fail "row 24 lacks the caller: $row24"
grep -q "Talvenor" <<<"$row24" || fail "row 24 lacks the title: $row24"
grep -q "Time On  :   0" <<<"$row24" || fail "row 24 lacks the time on: $row24"
grep -q "Security Level: 0" <<<"$row25" || fail "row 25: $row25"
grep -q "(LOCAL)" <<<"$row25" || fail "row 25 lacks (LOCAL): $row25"
grep -q "Time Left : 60" <<<"$row25" || fail "row 25 lacks the time left: $row25"
new_player_to_menu Hero
wait_for "Version 4.2b"
screen=$(screen_text)
sed -n 3p <<<"$screen" | grep -q "^╔═*╗$" || fail "top border"
sed -n 19p <<<"$screen" | grep -q "^╚═*╝$" || fail "bottom border"
sed -n 21p <<<"$screen" | grep -q "^HitPts :      6 *Kills :      0 *Treasure :     0" || fail "panel row 21"
sed -n 23p <<<"$screen" | grep -q "^Name   : Hero" || fail "panel row 23"
# Colours: the frame is light green, the status rows black on grey.
screen_escaped | sed -n 3p | grep -q $'\e\\[1;32m╔\\|\e\\[92m╔' || fail "frame colour"
code=$(quit_and_save)
[ "$code" = 0 ] || fail "exit code $code"
expected=$(printf 'Test Caller\r\nHero\r\n0\r\n6\r\n0\r\n0\r\n100\r\n0\r\n0\r\n0\r\n' | od -An -c)
actual=$(od -An -c "$WORK/game/Char.Dat")
[ "$expected" = "$actual" ] || fail "Char.Dat holds: $actual"
echo "PASS new player's call"
