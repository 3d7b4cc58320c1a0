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
