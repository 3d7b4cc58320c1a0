#!/usr/bin/env bash
# N callers quitting at one moment (bench_group_save) at each size of the
# file: latencies against one rewrite (the durable copy) and one save alone,
# saves per second against N = 1, and lost saves.
# Usage: bench/group_save.sh <build-dir> [dir] [players ...]
#   players: default 1000 100000 (1000000 takes minutes; give it to run it)
#   CALLERS (default "1 16 64 256") and RUNS (default 3) in the environment.
set -eu
. "$(dirname "$0")/lib.bash"
bench_programs "${1:-build-bench}"
WORK=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/tvgroup.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
shift $(( $# > 2 ? 2 : $# ))
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1000 100000)
echo "on $(stat -f -c %T "$WORK")"
for n in "${SIZES[@]}"; do
  # shellcheck disable=SC2086
  "$BUILD/bin/bench_group_save" "$TVSAVER" "$DURABLE_COPY" "$WORK" "$n" ${CALLERS:-1 16 64 256} -r "${RUNS:-3}"
done
