#!/usr/bin/env bash
# A BBS start: a configuration of type GAP and the DOOR.SYS of a local call
# (COM0:), the whole call to the farewell, the caller's name from the drop
# file saved in Char.Dat. Then a drop file that is missing: its message on
# the sysop's terminal and exit code 0.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir

# As a Linux host writes it: a lower-case name, LF line ends, a directory
# given without its final slash.
mkdir -p "$WORK/bbs/node1"
printf '%s\n' "COM0:" "0" "8" "1" "Y" "Y" "N" "Y" "Y" "Dora Dropfile" "Springfield, IL" \
  "217-555-0134" "217-555-0199" "SECRET" "110" "42" "03/14/94" "2700" "45" "GR" "24" "N" \
  "1,2,3" "1" "12/31/99" "17" "Z" "5" "12" "0" "9999" "01/01/60" "/bbs/" "/bbs/gen/" \
  "Jane Sysop" "Dora" "00:00" "N" "N" "Y" "7" "0" "03/13/94" "14:02" "09:15" "9999" "0" \
  "120" "3400" "Nothing" "3" "7" > "$WORK/bbs/node1/door.sys"
printf 'gap\n%s\nTest BBS\nSysop\n0\n' "$WORK/bbs/node1" > "$WORK/game/TALVENOR.cfg"

start 80 25 "$BIN/tvdoor" TALVENOR.cfg
wait_for "Hello! New Player! Dora Dropfile"
screen=$(screen_text)
row24=$(sed -n 24p <<<"$screen"); row25=$(sed -n 25p <<<"$screen")
grep -q "^ Dora Dropfile" <<<"$row24" || fail "row 24 lacks the caller: $row24"
grep -q "Security Level: 110" <<<"$row25" || fail "row 25 lacks the security level: $row25"
grep -q "(LOCAL)" <<<"$row25" || fail "row 25 lacks (LOCAL): $row25"
grep -q "Time Left : 45" <<<"$row25" || fail "row 25 lacks the drop file's minutes: $row25"
new_player_to_menu Hero
code=$(quit_and_save)
[ "$code" = 0 ] || fail "exit code $code"
first=$(head -n 1 "$WORK/game/Char.Dat" | tr -d '\r')
[ "$first" = "Dora Dropfile" ] || fail "Char.Dat starts with: $first"
$T kill-server 2>/dev/null

# The drop file is gone: the message, with the path upper-cased, and code 0.
rm "$WORK/bbs/node1/door.sys"
start 80 25 "$BIN/tvdoor" TALVENOR.cfg
code=$(wait_exit)
[ "$code" = 0 ] || fail "missing drop file: exit code $code"
upper=$(tr 'a-z' 'A-Z' <<<"$WORK/bbs/node1")
wait_for "■ ERROR: $upper/DOOR.SYS not found!"
echo "PASS BBS start with DOOR.SYS"
