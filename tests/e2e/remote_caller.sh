#!/usr/bin/env bash
# A remote call: DOOR.SYS names COM1 at 38400, COM1 is a pseudo-terminal
# whose other side plays the caller; the sysop's screen is in tmux, then
# there is no terminal at all.
set -u
. "$(dirname "$0")/lib.bash"
make_game_dir
printf '%s\r\n' "COM1:" "38400" "8" "1" "N" "Y" "N" "Y" "Y" "Remote Caller" "Springfield" \
  "555-0134" "555-0199" "SECRET" "20" "3" "03/14/94" "1800" "30" "GR" "24" "N" \
  "1" "1" "12/31/99" "1" "Z" "0" "0" "0" "9999" "01/01/60" "/bbs/" "/bbs/gen/" \
  "Sysop" "Remo" "00:00" "Y" "N" "Y" "7" "0" "03/13/94" "14:02" "09:15" "9999" "0" \
  "0" "0" "Nothing" "0" "0" > "$WORK/game/DOOR.SYS"
printf 'GAP\r\n%s\r\nTest BBS\r\nSysop\r\n0\r\n' "$WORK/game" > "$WORK/game/TALVENOR.cfg"
python3 "$(dirname "$0")/caller.py" "$WORK" "$BIN" $T || exit 1
$T kill-server 2>/dev/null
# The same call as a BBS may start it with no terminal at all.
: > "$WORK/game/Char.Dat"
python3 "$(dirname "$0")/caller.py" "$WORK" "$BIN" --no-terminal || exit 1
