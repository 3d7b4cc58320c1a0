#!/bin/bash
# tvreset: empties the character file (creating it when missing), leaves the
# work file alone, and reports a file it cannot empty with a run-time error.
BIN=$(cd "${1:?bin directory}" && pwd)
WORK=$(mktemp -d /tmp/tvreset.XXXXXX)
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

run() { # run <dir>: runs tvreset there; sets rc, out, err
  (cd "$1" && "$BIN/tvreset" >"$WORK/out" 2>"$WORK/err" </dev/null)
  rc=$?
  out=$(cat "$WORK/out")
  err=$(cat "$WORK/err")
}

players() {
  printf 'Ann Lee\r\nAnnie\r\n1\r\n12\r\n15\r\n3\r\n80\r\n1\r\n2\r\n4\r\n'
  printf 'Bob Ray\r\nBobcat\r\n3\r\n20\r\n45\r\n7\r\n150\r\n2\r\n1\r\n0\r\n'
}

# A file with players: emptied; the work file is not touched.
d="$WORK/players"; mkdir "$d"
players > "$d/Char.Dat"
printf 'stale\r\n' > "$d/Temp.dat"
run "$d"
[ "$rc" = 0 ] || fail "exit code $rc with players (stderr: $err)"
[ -f "$d/Char.Dat" ] && [ ! -s "$d/Char.Dat" ] || fail "Char.Dat not emptied"
[ "$(cat "$d/Temp.dat")" = $'stale\r' ] || fail "Temp.dat was touched"
grep -q 'Reseting Game!' <<<"$out" || fail "no message: $out"

# No file at all: an empty Char.Dat is created.
d="$WORK/none"; mkdir "$d"
run "$d"
[ "$rc" = 0 ] || fail "exit code $rc without a file (stderr: $err)"
[ -f "$d/Char.Dat" ] && [ ! -s "$d/Char.Dat" ] || fail "no empty Char.Dat created"

# The file under another spelling is the same file: no second one appears.
d="$WORK/lower"; mkdir "$d"
players > "$d/char.dat"
run "$d"
[ "$rc" = 0 ] || fail "exit code $rc with char.dat (stderr: $err)"
[ ! -s "$d/char.dat" ] || fail "char.dat not emptied"
[ "$(ls "$d" | grep -ic '^char\.dat$')" = 1 ] || fail "a second character file: $(ls "$d")"

# A character file that cannot be emptied (here a directory of that name,
# which works also for root): a run-time error after the message.
d="$WORK/broken"; mkdir -p "$d/Char.Dat"
run "$d"
[ "$rc" != 0 ] || fail "exit code 0 for a Char.Dat that is a directory"
grep -q 'Reseting Game!' <<<"$out" || fail "no message before the error: $out"
grep -q '^Runtime error [0-9]*: Char.Dat' <<<"$err" || fail "no run-time error line: $err"
[ -d "$d/Char.Dat" ] || fail "the directory was replaced"

echo "PASS"
