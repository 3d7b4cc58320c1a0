#!/usr/bin/env bash
# Every benchmark in one run, printed as one table: each row a measurement
# and its reference from the same run. Builds the benchmarks first (a build
# directory configured with -DTALVENOR_BENCH=ON).
# Usage: bench/run_all.sh [build-dir] [MB of the memory run's big file]
#   DISK (default $TMPDIR or /tmp) and TMPFS (default /dev/shm) say where the
#   rewrites are measured; JOBS the build's parallel jobs (default 2).
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build-bench}
MB=${2:-1024}
DISK=${DISK:-${TMPDIR:-/tmp}}
TMPFS=${TMPFS:-/dev/shm}
cmake -S "$SRC" -B "$BUILD" -DTALVENOR_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$BUILD" -j "${JOBS:-2}" > /dev/null
. "$SRC/bench/lib.bash"
bench_programs "$BUILD"

row() { printf '| %-44s | %s |\n' "$1" "$2"; }
rows() { local name=$1; shift; while IFS= read -r line; do row "$name" "$line"; name=""; done < <("$@"); }

# The rewrites at 100,000 players on disk and on tmpfs.
rewrite_rows() { # rewrite_rows <dir> <label>
  local work m s d c
  work=$(mktemp -d "$1/tvrewrite.XXXXXX")
  make_players 100000 > "$work/pristine.dat"
  read -r m s d c _ _ < <(rewrite_medians "$work" 100000 21)
  rm -rf "$work"
  row "tvmaint, 100,000 players, $2" "$(awk -v m="$m" -v d="$d" -v c="$c" 'BEGIN {
    printf "%.1f ms; durable copy %.1f ms, cp %.1f ms; %.2f x durable copy, %.2f x cp (goal <= 1.3 x durable copy)", m / 1000, d / 1000, c / 1000, m / d, m / c }')"
  row "a save (load and save), 100,000 players, $2" "$(awk -v m="$s" -v d="$d" -v c="$c" 'BEGIN {
    printf "%.1f ms; durable copy %.1f ms, cp %.1f ms; %.2f x durable copy, %.2f x cp (goal <= 1.3 x durable copy)", m / 1000, d / 1000, c / 1000, m / d, m / c }')"
}

echo "| benchmark                                    | result |"
echo "|----------------------------------------------|--------|"
rewrite_rows "$DISK" "disk ($(stat -f -c %T "$DISK"))"
rewrite_rows "$TMPFS" "tmpfs"
rows "tvscores against reading the file once (disk)" "$SRC/bench/scores.sh" "$BUILD" "$DISK"
rows "time against the file (disk)" "$SRC/bench/scaling.sh" "$BUILD" "$DISK"
rows "peak memory (goal: within 4096 kB)" "$SRC/bench/memory.sh" "$BUILD" "$MB" "$DISK"
rows "a caller flooding the line (pseudo-terminal)" /usr/bin/python3 "$SRC/bench/flood.py" "$BUILD/bin" 5
rows "moves typed ahead of the screens (socket)" /usr/bin/python3 "$SRC/bench/moves_ahead.py" "$BUILD/bin"
rows "writes per screen (fake line)" "$BUILD/bin/bench_screen_writes"
rows "a remote caller on a pseudo-terminal" /usr/bin/python3 "$SRC/bench/remote_line.py" "$BUILD/bin"
rows "CPU while waiting for a key (tmux)" "$SRC/bench/idle_cpu.sh" "$BUILD/bin"
rows "idle CPU at the menu, the hosts' line kinds" /usr/bin/python3 "$SRC/bench/host_lines.py" "$BUILD/bin"
rows "bytes per screen, utf8 against cp437" "$BUILD/bin/bench_charset_bytes"
rows "the terminal probe's delay at a call's start" /usr/bin/python3 "$SRC/bench/probe_delay.py" "$BUILD/bin"
rows "a league round over binkd, and a snapshot's size" /usr/bin/python3 "$SRC/bench/league.py" "$BUILD/bin"
