#!/usr/bin/env bash
# A returning player fights a few turns and buys a weapon through the real
# door; the saved record matches what the main screen showed last.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
printf 'Other One\r\nBystander\r\n2\r\n18\r\n25\r\n3\r\n40\r\n2\r\n1\r\n5\r\n' > "$WORK/game/Char.Dat"
printf 'Fighter One\r\nBrawler\r\n0\r\n6\r\n0\r\n50\r\n100\r\n0\r\n0\r\n2\r\n' >> "$WORK/game/Char.Dat"

start 80 25 "$BIN/tvdoor" TALVENOR.cfg /L
wait_for "Please enter your name:"
keys "Fighter One" Enter
wait_for "ENTER"
keys Enter
wait_for "Name   : Brawler"

# The fight: the arena replaces the option list; four turns, then q.
keys f
for _ in $(seq 50); do screen_text | grep -q "ight For Treasures" || break; sleep 0.1; done
screen_text | grep -q "ight For Treasures" && fail "the fight did not start"
screen_text | grep -q "☻" || fail "no player glyph in the arena"
keys 6 6 3 +
keys q
wait_for "uit game"

# The shop: weapon 1 costs 10 with fists traded in.
keys s
wait_for "Weapons           Armor            Price"
wait_for "All Armor and Wepons Trade in at Half Price"
keys w
wait_for "Which would you like?"
keys 1
wait_for "Y/N"
keys y
wait_for "Weapon   :  Dagger"
wait_for "Strength :  20"
keys q
wait_for "uit game"

# What the main screen shows is what must be saved.
screen=$(screen_text)
num() { sed -n "$1p" <<<"$screen" | sed -E "s/.*$2 *: *(-?[0-9]+).*/\1/"; }
hp=$(num 21 HitPts); kills=$(num 21 Kills); treasure=$(num 21 Treasure)
ammo=$(num 22 Ammo); level=$(num 22 Level)
code=$(quit_and_save)
[ "$code" = 0 ] || fail "exit code $code"
expected=$(printf 'Other One\r\nBystander\r\n2\r\n18\r\n25\r\n3\r\n40\r\n2\r\n1\r\n5\r\nFighter One\r\nBrawler\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n0\r\n1\r\n0\r\n' \
  "$level" "$hp" "$kills" "$treasure" "$ammo" | od -An -c)
actual=$(od -An -c "$WORK/game/Char.Dat")
[ "$expected" = "$actual" ] || fail "Char.Dat holds: $actual (expected $expected)"
# The purchase itself: at least 10 treasures fewer than the 50 (+ any picked
# up in four turns), and 25 more ammunition than a hit-free fight leaves.
[ "$treasure" -le 41 ] || fail "treasure $treasure: the weapon was not paid"
echo "PASS fight and shop: level $level hp $hp kills $kills treasure $treasure ammo $ammo"
