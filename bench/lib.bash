# Shared pieces of the benchmark scripts.

# A character file of n players as the game writes them (DaysAway below 20,
# so the maintenance drops nobody).
make_players() { # make_players <n> > file
  awk -v n="$1" 'BEGIN {
    for (i = 1; i <= n; i++)
      printf "Player %06d\r\nAlias of player %d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n",
             i, i, i % 10, 1 + i % 60, i % 500, i % 3000, 100 + i % 5000, i % 10, (i * 7) % 10, i % 20
  }'
}

# Microseconds of the wall clock.
now() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The programs the benchmarks run, from the build that run_all.sh makes (or
# any build configured with -DTALVENOR_BENCH=ON): BUILD is its directory.
bench_programs() { # bench_programs <build-dir>
  BUILD=$(cd "$1" && pwd)
  TVMAINT=$BUILD/bin/tvmaint
  TVSCORES=$BUILD/bin/tvscores
  READ_ONCE=$BUILD/bin/bench_read_once
  TVSAVER=$BUILD/tests/tvsaver
  DURABLE_COPY=$BUILD/bin/bench_durable_copy
  MEASURE=$BUILD/bin/bench_measure
}

# Runs a command; prints "<wall us> <peak resident kB>".
measure() { "$MEASURE" "$@" 2>&1 >/dev/null | tail -1; }

# The caller whose save is measured: one from the middle of a file of n.
save_caller() { printf 'Player %06d' $(( $1 / 2 + 1 )); }

# Medians of interleaved runs in directory dir on the file pristine.dat
# there: tvmaint, a caller's save (the load at the start of the call and the
# save at its end), the durable copy and cp, each from a fresh copy of the
# file, flushed to disk before. Prints "<maint> <save> <durable> <cp>" in
# microseconds, then the peak resident kB of tvmaint and of the save.
rewrite_medians() { # rewrite_medians <dir> <players> <runs>
  local dir=$1 players=$2 runs=$3 r t m=() s=() d=() c=() mk=0 sk=0 caller
  caller=$(save_caller "$players")
  for ((r = 0; r < runs; r++)); do
    cp "$dir/pristine.dat" "$dir/char.dat"; sync
    read -r t mk < <(cd "$dir" && measure "$TVMAINT"); m+=("$t")
    rm -f "$dir/char.dat"; cp "$dir/pristine.dat" "$dir/Char.Dat"; sync
    read -r t sk < <(cd "$dir" && measure "$TVSAVER" "$caller" 1); s+=("$t")
    rm -f "$dir/Char.Dat"; cp "$dir/pristine.dat" "$dir/copy.dat"; sync
    read -r t _ < <(measure "$DURABLE_COPY" "$dir/copy.dat"); d+=("$t")
    rm -f "$dir/copy.dat" "$dir/cp.dat"; sync
    read -r t _ < <(measure cp "$dir/pristine.dat" "$dir/cp.dat"); c+=("$t")
    rm -f "$dir/cp.dat"
  done
  echo "$(median "${m[@]}") $(median "${s[@]}") $(median "${d[@]}") $(median "${c[@]}") $mk $sk"
}
