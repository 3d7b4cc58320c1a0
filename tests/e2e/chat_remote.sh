#!/usr/bin/env bash
# The sysop chats with a remote caller and drops to a shell; afterwards both
# screens are the game's again. The caller's terminal is pyte (python3-pyte)
# on the other side of a pseudo-terminal COM1.
set -u
. "$(dirname "$0")/lib.bash"
# Debian's python3 sees Debian's python3-pyte; a python3 earlier on PATH may not.
PY=/usr/bin/python3
$PY -c 'import pyte' 2>/dev/null || { echo "FAIL: $PY cannot import pyte (apt-get install python3-pyte)"; exit 1; }
make_game_dir
printf '%s\r\n' "COM1:" "38400" "8" "1" "N" "Y" "N" "Y" "Y" "Remote Caller" "Springfield" \
  "555-0134" "555-0199" "SECRET" "20" "3" "03/14/94" "1800" "30" "GR" "24" "N" \
  "1" "1" "12/31/99" "1" "Z" "0" "0" "0" "9999" "01/01/60" "/bbs/" "/bbs/gen/" \
  "Sysop" "Remo" "00:00" "Y" "N" "Y" "7" "0" "03/13/94" "14:02" "09:15" "9999" "0" \
  "0" "0" "Nothing" "0" "0" > "$WORK/game/DOOR.SYS"
printf 'GAP\r\n%s\r\nTest BBS\r\nSysop\r\n0\r\n' "$WORK/game" > "$WORK/game/TALVENOR.cfg"
$PY "$(dirname "$0")/chat_caller.py" "$WORK" "$BIN" $T
