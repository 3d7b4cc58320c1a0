#!/usr/bin/env python3
"""A connected remote caller, measured on a real line: tvdoor with COM1 on a
pseudo-terminal and no local terminal, a returning player (the record
bench_screen_writes draws).

Prints, for the stretch from the title screen's Enter to the menu waiting
for a key (two screen clears and the main screen), the bytes the caller
received and the write system calls tvdoor made (against the reference of
one per byte); then the CPU seconds tvdoor used over a stretch of an idle
connected caller at the menu, against that wall time.

Usage: bench/remote_line.py [bin-dir] [seconds]"""
import os
import shutil
import sys
import tempfile
import time

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SRC, "tests", "e2e"))
from caller import Call  # noqa: E402

RECORD = b"Bench Caller\r\nBencher\r\n4\r\n30\r\n120\r\n250\r\n900\r\n4\r\n5\r\n0\r\n"


def write_calls(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("syscw:"):
                return int(line.split()[1])
    raise RuntimeError("no syscw in /proc/%d/io" % pid)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    bindir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SRC, "build", "bin"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = tempfile.mkdtemp(prefix="tvline.")
    try:
        os.mkdir(os.path.join(work, "game"))
        with open(os.path.join(work, "game", "Char.Dat"), "wb") as f:
            f.write(RECORD)
        call = Call(work, bindir, None, name="Bench Caller")
        call.start()
        call.read_until(b"ENTER")  # the title screen waits
        call.quiet_for(0.5)
        pid = call.door.pid
        writes = write_calls(pid)
        start = len(call.received)
        call.send(b"\r")
        call.read_until(b"Name   : Bencher")
        call.quiet_for(0.5)
        got = len(call.received) - start
        writes = write_calls(pid) - writes
        print("title's end to the menu on the line: %d bytes in %d writes (one per byte would be %d; ratio %.4f)"
              % (got, writes, got, writes / got))
        before = cpu_seconds(pid)
        time.sleep(seconds)
        used = cpu_seconds(pid) - before
        print("idle connected caller at the menu: %.2f CPU seconds over %.0f s (ratio %.4f of one busy core)"
              % (used, seconds, used / seconds))
        call.send(b"q")
        call.read_until(b"I hope you liked")
        call.send(b"\r")
        call.wait_exit()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
