#!/usr/bin/env bash
# A caller's save (load, then the rewrite with the caller's record last) on a
# 100,000-player character file against cp of the same file, interleaved in
# the same run. Prints both medians and the ratio.
# Usage: bench/save_vs_cp.sh [tvsaver] [players] [runs]
set -eu
. "$(dirname "$0")/lib.bash"
SAVER=${1:-build/tests/tvsaver}; SAVER=$(cd "$(dirname "$SAVER")" && pwd)/$(basename "$SAVER")
PLAYERS=${2:-100000}
RUNS=${3:-9}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tvsavebench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
make_players "$PLAYERS" > pristine.dat
save_times=() cp_times=()
for ((r = 0; r < RUNS; r++)); do
  cp pristine.dat Char.Dat; sync
  t0=$(now); "$SAVER" "Player $(printf %06d $((PLAYERS / 2)))" 1 > /dev/null; t1=$(now)
  save_times+=($((t1 - t0)))
  rm -f copy.dat; sync
  t0=$(now); cp pristine.dat copy.dat; t1=$(now)
  cp_times+=($((t1 - t0)))
done
s=$(median "${save_times[@]}"); c=$(median "${cp_times[@]}")
awk -v s="$s" -v c="$c" -v n="$PLAYERS" -v r="$RUNS" 'BEGIN {
  printf "file: %d players; median of %d runs each\n", n, r
  printf "save: %.1f ms   cp: %.1f ms   ratio save/cp: %.2f\n", s / 1000, c / 1000, s / c }'
