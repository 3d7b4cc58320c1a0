#!/bin/bash
# Every program answers --help and --version (alone) without touching a
# file, and refuses an argument it does not take before opening anything:
# no file, not even the door's log, is left behind.
BIN=$(cd "${1:?bin directory}" && pwd)
WORK=$(mktemp -d /tmp/tvargs.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

d="$WORK/game"; mkdir "$d"
printf 'Ann Lee\r\nAnnie\r\n1\r\n12\r\n15\r\n3\r\n80\r\n1\r\n2\r\n4\r\n' > "$d/Char.Dat"
printf 'GAP\r\n%s/\r\nTest BBS\r\nSysop\r\n0\r\n' "$d" > "$d/TALVENOR.cfg"
cp "$d/Char.Dat" "$WORK/Char.Dat.before"
listing() { (cd "$d" && ls -A | sort | tr '\n' ' '); }
before=$(listing)

# program, arguments, expected exit code, text expected on stdout or stderr
while IFS='|' read -r prog args code expect; do
  [ -n "$prog" ] || continue
  # shellcheck disable=SC2086
  (cd "$d" && "$BIN/$prog" $args >"$WORK/out" 2>"$WORK/err" </dev/null)
  rc=$?
  what="$prog $args"
  [ "$rc" = "$code" ] || fail "$what: exit code $rc, expected $code ($(cat "$WORK/out" "$WORK/err"))"
  grep -qF -- "$expect" "$WORK/out" "$WORK/err" || fail "$what: no '$expect' in: $(cat "$WORK/out" "$WORK/err")"
  if [ "$code" = 2 ]; then
    [ "$(wc -l < "$WORK/err")" = 1 ] || fail "$what: usage message is not one line: $(cat "$WORK/err")"
    [ ! -s "$WORK/out" ] || fail "$what: wrote to stdout: $(cat "$WORK/out")"
  fi
  cmp -s "$d/Char.Dat" "$WORK/Char.Dat.before" || fail "$what: Char.Dat changed"
  [ "$(listing)" = "$before" ] || fail "$what: files changed: $(listing)"
done <<'TABLE'
tvreset|--help|0|usage: tvreset
tvreset|--version|0|tvreset (Talvenor) 4.2b
tvreset|-x|2|usage: tvreset
tvreset|Char.Dat|2|unknown argument 'Char.Dat'
tvreset|--help extra|2|unknown argument 'extra'
tvsetup|--help|0|usage: tvsetup
tvsetup|--version|0|tvsetup (Talvenor) 4.2b
tvsetup|now|2|usage: tvsetup
tvmaint|--help|0|usage: tvmaint
tvmaint|--version|0|tvmaint (Talvenor) 4.2b
tvmaint|--dry-run|2|usage: tvmaint
tvscores|--help|0|usage: tvscores
tvscores|--version|0|tvscores (Talvenor) 4.2b
tvscores|-x|2|unknown argument '-x'
tvscores|--top|2|--top needs a value
tvscores|--top 0|2|--top takes a number from 1 to 10000, not '0'
tvscores|--top 20x|2|--top takes a number from 1 to 10000, not '20x'
tvscores|--top -5|2|--top takes a number from 1 to 10000, not '-5'
tvscores|--top 10001|2|--top takes a number from 1 to 10000, not '10001'
tvscores|--out|2|--out needs a value
tvscores|--help --top 3|2|unknown argument '--help'
tvwatch|--help|0|usage: tvwatch
tvwatch|--version|0|tvwatch (Talvenor) 4.2b
tvwatch|-1|2|unknown argument '-1'
tvwatch|1 2|2|unknown argument '1'
tvwatch|1|1|tvwatch: node 1: no door is running there
tvleague|--help|0|usage: tvleague
tvleague|--version|0|tvleague (Talvenor) 4.2b
tvleague||2|a command is needed
tvleague|frob|2|unknown command 'frob'
tvleague|export now|2|unknown argument 'now'
tvleague|import --secure 2|2|--secure takes 0 or 1, not '2'
tvleague|import --peer nowhere|2|--peer takes the session's FTN addresses
tvleague|init --league NORTH --board 2|2|--board needs a value
tvleague|init --league NORTH --board 2 21:1/2|2|init needs --hub
tvleague|board add 2|2|board add N ADDR NAME SYSOP
tvleague|export|1|tvleague: league/league.cfg: No such file or directory
tvdoor|--help|0|usage: tvdoor
tvdoor|--version|0|tvdoor (Talvenor) 4.2b
tvdoor|TALVENOR.cfg --help|2|--help takes no other arguments
tvdoor|--version extra|2|--version takes no other arguments
tvdoor||2|tvdoor: no configuration file given; usage: tvdoor CONFIG
tvdoor|--node 2 --stdio|2|no configuration file given
tvdoor|TALVENOR.cfg --bogus|2|unknown argument '--bogus'
tvdoor|TALVENOR.cfg --socket x|2|--socket takes a descriptor number, not 'x'
tvdoor|TALVENOR.cfg --connect 127.0.0.1|2|--connect takes HOST:PORT
tvdoor|TALVENOR.cfg --stdio --socket 3|2|only one of --stdio, --socket and --connect
tvdoor|TALVENOR.cfg /L --stdio|2|/L plays at the local console
tvdoor|TALVENOR.cfg --log|2|--log needs a value
TABLE

# Without league.cfg the nightly league step does nothing, silently.
out=$(cd "$d" && "$BIN/tvleague" nightly 2>&1 </dev/null) || fail "tvleague nightly without a league: exit $?"
[ -z "$out" ] || fail "tvleague nightly without a league said: $out"
[ "$(listing)" = "$before" ] || fail "tvleague nightly without a league: files changed: $(listing)"

# The door's own forms still reach the door: a missing configuration file is
# its start-up message, not a usage error.
(cd "$d" && "$BIN/tvdoor" nothere.cfg >"$WORK/out" 2>&1 </dev/null)
rc=$?
[ "$rc" = 0 ] || fail "tvdoor nothere.cfg: exit code $rc"
grep -q "Unable to open file 'nothere.cfg'" "$WORK/out" || fail "tvdoor nothere.cfg: $(cat "$WORK/out")"

# Without arguments the utilities do their work as before.
(cd "$d" && "$BIN/tvreset" >/dev/null 2>&1 </dev/null) || fail "tvreset without arguments failed"
[ ! -s "$d/Char.Dat" ] || fail "tvreset without arguments did not empty Char.Dat"

echo "PASS"
