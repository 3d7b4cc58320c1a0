#!/usr/bin/env python3
"""A caller who types moves faster than the door can show them: tvdoor on a
plain socket at the main screen, the move the ranking list and back (`r`,
Enter) sent as fast as the socket takes it, against the same move at the
caller's pace (each sent once the last one's screen has come). Prints the
door's CPU time per move each way, the ratio (the goal: well below 1, a
screen the backlog replaces costs little) and the bytes the caller was sent
per move.

Usage: bench/moves_ahead.py [bin-dir] [seconds of the flood] [moves at pace]"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SRC, "tests", "e2e"))
from replay_calls import door32_sys, game_dir  # noqa: E402
MOVE = b"r\r"
PAGE_END = b"<EnTeR>"  # the ranking list's prompt: the move's screen has come


def cpu_seconds(pid):
    """The time the door ran on a CPU, to the nanosecond (schedstat): a move
    at the caller's pace costs far less than a clock tick."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


class Door:
    def __init__(self, bindir, work):
        game = game_dir(work)
        drop = os.path.join(game, "door32.sys")
        with open(drop, "wb") as f:
            f.write(door32_sys(2, -1))
        self.sock, theirs = socket.socketpair()
        fd = theirs.fileno()
        os.set_inheritable(fd, True)
        self.proc = subprocess.Popen(
            [os.path.join(bindir, "tvdoor"), "TALVENOR.cfg", "--drop-file", drop, "--socket", str(fd), "--raw",
             "--charset", "cp437"], cwd=game, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, pass_fds=[fd])
        theirs.close()
        self.got = bytearray()

    def read(self, timeout):
        r, _, _ = select.select([self.sock], [], [], timeout)
        if r:
            data = self.sock.recv(1 << 20)
            self.got += data
            return len(data)
        return 0

    def quiet(self, seconds):
        while self.read(seconds):
            pass

    def until(self, marker, start):
        end = time.monotonic() + 30
        while self.got.find(marker, start) < 0:
            if time.monotonic() > end:
                raise RuntimeError("the door stopped answering")
            self.read(0.1)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.sock.close()


def main():
    bindir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SRC, "build", "bin"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    paced = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    work = tempfile.mkdtemp(prefix="tvmoves.")
    try:
        door = Door(bindir, work)
        # A new player to the main screen: the greeting, the alias, no
        # instructions, the title.
        for key in (b"\r", b"Mover\r", b"n", b"\r"):
            door.quiet(0.7)
            door.sock.sendall(key)
        door.quiet(1.0)

        # At the caller's pace: each move once the last one's screen came.
        before, sent = cpu_seconds(door.proc.pid), len(door.got)
        for _ in range(paced):
            mark = len(door.got)
            door.sock.sendall(b"r")
            door.until(PAGE_END, mark)
            door.sock.sendall(b"\r")
        door.quiet(0.5)
        pace_cpu = (cpu_seconds(door.proc.pid) - before) / paced
        pace_bytes = (len(door.got) - sent) / paced

        # Typed ahead: as fast as the socket takes them.
        door.sock.setblocking(False)
        moves, chunk = 0, MOVE * 2048
        before, sent = cpu_seconds(door.proc.pid), len(door.got)
        t0 = time.monotonic()
        while time.monotonic() - t0 < seconds:
            r, w, _ = select.select([door.sock], [door.sock], [], 0.01)
            if r:
                try:
                    door.got += door.sock.recv(1 << 20)
                except BlockingIOError:
                    pass
            if w:
                try:
                    moves += door.sock.send(chunk) // len(MOVE)
                except BlockingIOError:
                    pass
        door.sock.setblocking(True)
        door.quiet(2.0)  # the backlog runs out and the last screen comes
        ahead_cpu = (cpu_seconds(door.proc.pid) - before) / max(moves, 1)
        ahead_bytes = (len(door.got) - sent) / max(moves, 1)
        door.close()
        print("moves at the caller's pace: %d, %.1f us of CPU and %.0f bytes to the caller each; "
              "typed ahead: %d, %.1f us and %.1f bytes each; ratio %.3f"
              % (paced, pace_cpu * 1e6, pace_bytes, moves, ahead_cpu * 1e6, ahead_bytes, ahead_cpu / pace_cpu))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
