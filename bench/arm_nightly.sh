#!/usr/bin/env bash
# The nightly run (tvmaint) on a file of 100,000 players: the native build
# against the ARM builds run by qemu-user, interleaved in one run so that
# the machine's noise hits all alike. Emulation is slow: the ratios only
# show that nothing on the ARM builds' code paths is pathological, not how
# fast a Raspberry Pi is.
# Usage: bench/arm_nightly.sh [players] [runs]   (after make build and make test-arm)
set -eu
. "$(dirname "$0")/lib.bash"
SRC=$(cd "$(dirname "$0")/.." && pwd)
PLAYERS=${1:-100000}
RUNS=${2:-5}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tvarm.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
make_players "$PLAYERS" >"$WORK/pristine.dat"
names=(native arm64 armhf)
cmds=("$SRC/build/bin/tvmaint" "qemu-aarch64 $SRC/build-arm64/bin/tvmaint" "qemu-arm $SRC/build-armhf/bin/tvmaint")
declare -A t
for ((r = 0; r < RUNS; r++)); do
  for i in 0 1 2; do
    cp "$WORK/pristine.dat" "$WORK/char.dat"
    start=$(now)
    (cd "$WORK" && ${cmds[$i]} >/dev/null) || { echo "${names[$i]} tvmaint failed" >&2; exit 1; }
    t[$i]+="$(( $(now) - start )) "
    # Every build leaves the same file.
    sum=$(md5sum <"$WORK/char.dat")
    [ -z "${first:-}" ] && first=$sum
    [ "$sum" = "$first" ] || { echo "${names[$i]} left another file than ${names[0]}" >&2; exit 1; }
  done
done
base=$(median ${t[0]})
printf '%d players, median of %d runs each\n' "$PLAYERS" "$RUNS"
for i in 0 1 2; do
  m=$(median ${t[$i]})
  awk -v n="${names[$i]}" -v m="$m" -v b="$base" 'BEGIN { printf "%-7s %8.1f ms  %5.2f x native\n", n, m / 1000, m / b }'
done
