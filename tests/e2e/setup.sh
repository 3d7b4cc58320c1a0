#!/usr/bin/env bash
# tvsetup twice: each run empties the character file and writes the
# configuration file with its answers exactly as typed, CR LF; the second
# run's file is then read back by tvdoor.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
rm "$WORK/game/TALVENOR.cfg"
player=$(printf 'Old Player\r\nOldie\r\n3\r\n24\r\n50\r\n7\r\n300\r\n3\r\n2\r\n4\r\n')

# Answers the five questions, checking each prompt on the way.
answer() { # answer <type> <path> <bbs> <sysop> <locked rate>
  wait_for "GAP    = GAP (DOOR.SYS) <- Other Door.SyS bbs's also!"
  wait_for "Type of BBS :"
  screen_text | grep -qF "SF     = Spitfire <Best Software!>" || fail "the list of BBS types"
  keys -l "$1"; keys Enter
  wait_for 'Exp. C:\SF\ (Backslash Needed!)'
  wait_for "Path to Drop file! :"
  keys -l "$2"; keys Enter
  wait_for "Name of BBS :"
  keys -l "$3"; keys Enter
  wait_for "Name of SysOp :"
  keys -l "$4"; keys Enter
  wait_for "Locked Baud (0 if None) :"
  [ -n "$5" ] && keys -l "$5"
  keys Enter
}

printf '%s' "$player" > "$WORK/game/Char.Dat"
start 80 25 "$BIN/tvsetup"
answer PCB 'C:\PCB\' "First BBS" "First Sysop" 38400
code=$(wait_exit)
[ "$code" = 0 ] || fail "first run: exit code $code"
[ -f "$WORK/game/Char.Dat" ] && [ ! -s "$WORK/game/Char.Dat" ] || fail "first run left Char.Dat with players"
printf 'PCB\r\nC:\\PCB\\\r\nFirst BBS\r\nFirst Sysop\r\n38400\r\n' > "$WORK/first.cfg"
cmp -s "$WORK/first.cfg" "$WORK/game/TALVENOR.cfg" || fail "first run wrote: $(od -c "$WORK/game/TALVENOR.cfg")"
$T kill-server 2>/dev/null

# The second run: a type in lower case, a POSIX directory without its final
# slash, an empty locked rate. A player saved in between is gone again.
mkdir -p "$WORK/bbs/node1"
printf '%s\r\n' "COM0:" "0" "8" "1" "Y" "Y" "N" "Y" "Y" "Sam Second" "Shelbyville" "555-0101" \
  "555-0102" "PW" "20" "3" "03/14/94" "3600" "60" "GR" > "$WORK/bbs/node1/DOOR.SYS"
printf '%s' "$player" > "$WORK/game/Char.Dat"
start 80 25 "$BIN/tvsetup"
answer gap "$WORK/bbs/node1" "Second BBS" "Second Sysop" ""
code=$(wait_exit)
[ "$code" = 0 ] || fail "second run: exit code $code"
[ -f "$WORK/game/Char.Dat" ] && [ ! -s "$WORK/game/Char.Dat" ] || fail "second run left Char.Dat with players"
printf 'gap\r\n%s\r\nSecond BBS\r\nSecond Sysop\r\n\r\n' "$WORK/bbs/node1" > "$WORK/second.cfg"
cmp -s "$WORK/second.cfg" "$WORK/game/TALVENOR.cfg" || fail "second run wrote: $(od -c "$WORK/game/TALVENOR.cfg")"
[ -z "$(ls "$WORK/game" | grep -i '\.tmp$')" ] || fail "a work file was left: $(ls "$WORK/game")"
$T kill-server 2>/dev/null

# tvdoor reads it back: the drop file's caller is a new player.
start 80 25 "$BIN/tvdoor" TALVENOR.cfg
wait_for "Hello! New Player! Sam Second"
keys F9
code=$(wait_exit)
[ "$code" = 0 ] || fail "tvdoor: exit code $code"
echo "PASS setup twice, read back by tvdoor"
