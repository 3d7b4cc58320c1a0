#!/usr/bin/env bash
# tvscores against reading the character file once, timed in the same run and
# interleaved: bench_read_once reads every record through the game's reader
# and keeps nothing; cat reads the bytes and nothing more. tvscores does that
# read under the lock, keeps the best 20 and writes its six files (each
# flushed and renamed). Medians and ratios; then its peak resident memory on
# 1,000, 100,000 and 1,000,000 players, which must not grow with the file.
# Usage: bench/scores.sh <build-dir> [dir] [players] [runs]
#   build-dir: a build configured with -DTALVENOR_BENCH=ON
#   dir: where the files live (default $TMPDIR or /tmp; /dev/shm is tmpfs)
set -eu
. "$(dirname "$0")/lib.bash"
bench_programs "${1:-build-bench}"
WORK=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/tvscores.XXXXXX")
PLAYERS=${3:-100000}
RUNS=${4:-11}
trap 'rm -rf "$WORK"' EXIT
make_players "$PLAYERS" > "$WORK/Char.Dat"
sync
s=() r=() c=()
for ((i = 0; i < RUNS; i++)); do
  read -r t _ < <(cd "$WORK" && measure "$TVSCORES"); s+=("$t")
  read -r t _ < <(cd "$WORK" && measure "$READ_ONCE"); r+=("$t")
  read -r t _ < <(measure cat "$WORK/Char.Dat"); c+=("$t")
done
grep -q '"players": '"$PLAYERS" "$WORK/bulletins/scores.json" || { echo "tvscores did not count $PLAYERS players" >&2; exit 1; }
awk -v s="$(median "${s[@]}")" -v r="$(median "${r[@]}")" -v c="$(median "${c[@]}")" -v n="$PLAYERS" \
    -v b="$(stat -c %s "$WORK/Char.Dat")" -v runs="$RUNS" -v fs="$(stat -f -c %T "$WORK")" 'BEGIN {
  printf "%d players, %.2f MB, on %s; median of %d runs each\n", n, b / 1e6, fs, runs
  printf "tvscores %.1f ms: %.2f x reading the file once (%.1f ms), %.2f x cat (%.1f ms) (goal: well under 1 s)\n",
         s / 1000, s / r, r / 1000, s / c, c / 1000 }'
line="peak memory of tvscores:"
for n in 1000 100000 1000000; do
  make_players "$n" > "$WORK/Char.Dat"
  read -r _ k < <(cd "$WORK" && measure "$TVSCORES")
  line="$line $k kB at $n players,"
done
echo "${line%,} (goal: the same at every size)"
