#!/usr/bin/env bash
# tvmaint on a big character file against cp of the same file, timed in the
# same run and interleaved, so that the machine's noise hits both alike.
# Prints the median of each and their ratio.
# Usage: bench/maint_vs_cp.sh [bin-dir] [players] [runs]
set -eu
. "$(dirname "$0")/lib.bash"
BIN=${1:-build/bin}; BIN=$(cd "$BIN" && pwd)
PLAYERS=${2:-100000}
RUNS=${3:-9}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tvmaintbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

make_players "$PLAYERS" > pristine.dat

maint_times=() cp_times=()
for ((r = 0; r < RUNS; r++)); do
  cp pristine.dat char.dat; sync
  t0=$(now); "$BIN/tvmaint" > /dev/null; t1=$(now)
  maint_times+=($((t1 - t0)))
  rm -f copy.dat; sync
  t0=$(now); cp pristine.dat copy.dat; t1=$(now)
  cp_times+=($((t1 - t0)))
done
# One refreshed file, checked so the timing is of a run that did the work.
cp pristine.dat char.dat
"$BIN/tvmaint" > /dev/null
[ "$(grep -c . char.dat)" -eq $((PLAYERS * 10)) ] || { echo "tvmaint did not write every player" >&2; exit 1; }

m=$(median "${maint_times[@]}"); c=$(median "${cp_times[@]}")
size=$(stat -c %s pristine.dat)
awk -v m="$m" -v c="$c" -v n="$PLAYERS" -v s="$size" -v r="$RUNS" 'BEGIN {
  printf "file: %d players, %d bytes; median of %d runs each\n", n, s, r
  printf "tvmaint: %.1f ms   cp: %.1f ms   ratio tvmaint/cp: %.2f\n", m / 1000, c / 1000, m / c }'
