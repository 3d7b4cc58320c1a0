#!/usr/bin/env python3
"""A league round for three boards on one machine against the bare binkd
polls it contains, timed in the same run and interleaved: the round is
export and poll on each board (the hub's hook imports), export and publish
on the hub, a poll on each board again (their hooks import the ranking);
the reference is the same four polls carrying plain files of a snapshot's
size each way (no hook takes them): what the mailer alone does. The
league's own work is the difference; goal: less than the polls take (ratio
under 1). The same polls with nothing to send are shown too.
Then a board's snapshot of 50 players: its size as exported from a
character file of 50 players with aliases as callers choose them (up to 16
letters), and the largest a snapshot can be; goal: at most 8 KiB.

    league.py BIN_DIR [runs]
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import league as lg  # noqa: E402


def main():
    lg.use_programs(os.path.abspath(sys.argv[1]))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    top = tempfile.mkdtemp(prefix="tvleague-bench-")
    players = {n: b"".join(lg.record(f"User{n}-{i}".encode(), f"Player{n}x{i:02d}".encode(), i % 10, 1000 - i, i % 7)
                           for i in range(50)) for n in (1, 2, 3)}
    league = lg.League(top, players)
    league.start_hub()
    rounds, bare, empty = [], [], []
    try:
        league.round()  # the first round makes every file; not timed
        out = f"{league.games[1]}/league/boards/2.tvl"
        size = os.path.getsize(out)
        for _ in range(runs):
            t = time.perf_counter()
            league.round()
            rounds.append(time.perf_counter() - t)
            t = time.perf_counter()
            league.bare_polls(size)
            bare.append(time.perf_counter() - t)
            t = time.perf_counter()
            league.bare_polls()
            empty.append(time.perf_counter() - t)
        lg.run(league.games[2], "export")
        out = f"{league.games[2]}/league/out"
        size = max(os.path.getsize(os.path.join(out, f)) for f in os.listdir(out) if f.startswith("tvs"))
    finally:
        league.stop_hub()
    if lg.failures:
        print(f"{len(lg.failures)} failures; files kept in {top}")
        return 1
    shutil.rmtree(top)
    r, b, e = statistics.median(rounds), statistics.median(bare), statistics.median(empty)
    print(f"league round for three boards: {r * 1000:.1f} ms; its polls carrying plain files {b * 1000:.1f} ms "
          f"(with nothing to send {e * 1000:.1f} ms); the league's own work {(r - b) * 1000:.1f} ms = "
          f"{(r - b) / b:.2f} x the polls (goal: under 1); median of {runs} runs")
    print(f"snapshot of 50 players: {size} bytes (goal: at most 8192; the largest possible, 50 aliases of "
          f"40 three-byte glyphs, is checked by the unit tests to stay within it)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
