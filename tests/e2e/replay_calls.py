#!/usr/bin/env python3
"""Replays one scripted call on every kind of line against two builds of
tvdoor and compares what each sent the caller, byte for byte, and the
character file it left. A check by hand for a change meant to keep every
byte (not part of make test: it needs two builds).

    replay_calls.py OLD_TVDOOR NEW_TVDOOR [KIND ...]

KIND is serial (a pseudo-terminal as COM1, DOOR.SYS), telnet (DOOR32.SYS
comm type 2 with the caller's socket), raw (--socket FD --raw), stdio
(--stdio on pipes), connect (--connect to a port this script listens on);
all of them by default. The caller sends each key of the script once the
door has been quiet for a moment, and answers nothing: the drop file says
ANSI, so the door asks no terminal anything."""
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))

# The keys of the call: the greeting's Enter, an alias with a cursor key,
# a function key and ESC typed into it, no instructions, the title, the
# ranking list, a cursor key at the menu, the quit.
SCRIPT = [b"\r", b"Re\x1b[Apl\x1bOPay\x1b\x1b[24~er\r", b"n", b"\r", b"\x1b[B", b"r", b"\r", b"a", b"\r",
          b"h", b"\r", b"q", b"\r", b"\r"]
QUIET = 0.6      # seconds without output before the next key
LONGEST = 60.0   # a call that takes longer is stuck

TELNET_HELLO = bytes([255, 251, 31, 255, 250, 31, 0, 80, 0, 24, 255, 240, 255, 253, 1])


def door_sys():
    lines = ["COM1:", "38400", "8", "1", "N", "Y", "N", "Y", "Y", "Replay Caller", "Springfield",
             "555-0134", "555-0199", "SECRET", "20", "3", "03/14/94", "1800", "30", "GR", "24", "N",
             "1", "1", "12/31/99", "1", "Z", "0", "0", "0", "9999", "01/01/60", "/bbs/", "/bbs/gen/",
             "Sysop", "Remo", "00:00", "Y", "N", "Y", "7", "0", "03/13/94", "14:02", "09:15", "9999", "0",
             "0", "0", "Nothing", "0", "0"]
    return "".join(line + "\r\n" for line in lines).encode()


def door32_sys(comm, handle):
    fields = [str(comm), str(handle), "38400", "Replay BBS", "1", "Replay Caller", "Replayer", "50", "239", "1",
              "1"]
    return "".join(f + "\r\n" for f in fields).encode()


def game_dir(work):
    game = os.path.join(work, "game")
    os.makedirs(game)
    with open(os.path.join(game, "TALVENOR.cfg"), "wb") as f:
        f.write(b"GAP\r\n" + game.encode() + b"\r\nReplay BBS\r\nSysop\r\n0\r\n")
    open(os.path.join(game, "Char.Dat"), "wb").close()
    shutil.copy(os.path.join(SRC, "instruct.doc"), game)
    return game


def play(read, write, door, telnet=False):
    """Feeds the script; returns every byte the door sent."""
    got = bytearray()
    keys = list(SCRIPT)
    last = time.monotonic()
    start = last
    if telnet:
        write(TELNET_HELLO)
    while True:
        if time.monotonic() - start > LONGEST:
            door.kill()
            raise RuntimeError("the call is stuck")
        data = read(0.05)
        if data is None:
            break
        if data:
            got += data
            last = time.monotonic()
            continue
        if door.poll() is not None and not data:
            break
        if keys and time.monotonic() - last >= QUIET:
            k = keys.pop(0)
            write(k.replace(b"\r", b"\r\0") if telnet else k)
            last = time.monotonic()
    door.wait(10)
    return bytes(got)


def fd_reader(fd):
    def read(timeout):
        r, _, _ = select.select([fd], [], [], timeout)
        if not r:
            return b""
        try:
            data = os.read(fd, 65536)
        except OSError:
            return None
        return data if data else None
    return read


def run(tvdoor, kind, work):
    game = game_dir(work)
    env = dict(os.environ, TVDOOR_COM1=os.path.join(work, "no-such-port"), TVDOOR_COM2=os.path.join(work, "x"))
    env.pop("TVDOOR_CHARSET", None)
    common = dict(cwd=game, env=env, stderr=subprocess.DEVNULL, start_new_session=True)
    if kind == "serial":
        master, slave = pty.openpty()
        tty.setraw(slave)
        env["TVDOOR_COM1"] = os.ttyname(slave)
        with open(os.path.join(game, "DOOR.SYS"), "wb") as f:
            f.write(door_sys())
        door = subprocess.Popen([tvdoor, "TALVENOR.cfg"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                **common)
        # The test keeps its side of the slave open, so the master never
        # reads as hung up before the door opens it.
        out = play(fd_reader(master), lambda b: os.write(master, b), door)
        os.close(slave)
        os.close(master)
    elif kind in ("telnet", "raw"):
        mine, theirs = socket.socketpair()
        fd = theirs.fileno()
        os.set_inheritable(fd, True)
        drop = os.path.join(game, "door32.sys")
        with open(drop, "wb") as f:
            f.write(door32_sys(2, fd if kind == "telnet" else -1))
        args = [tvdoor, "TALVENOR.cfg", "--drop-file", drop]
        if kind == "raw":
            args += ["--socket", str(fd), "--raw"]
        door = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, pass_fds=[fd],
                                **common)
        theirs.close()
        out = play(fd_reader(mine.fileno()), mine.sendall, door, telnet=kind == "telnet")
        mine.close()
    elif kind == "stdio":
        drop = os.path.join(game, "door32.sys")
        with open(drop, "wb") as f:
            f.write(door32_sys(2, -1))
        door = subprocess.Popen([tvdoor, "TALVENOR.cfg", "--drop-file", drop, "--stdio"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, **common)
        out = play(fd_reader(door.stdout.fileno()), lambda b: (door.stdin.write(b), door.stdin.flush()), door)
    elif kind == "connect":
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        drop = os.path.join(game, "door32.sys")
        with open(drop, "wb") as f:
            f.write(door32_sys(2, -1))
        door = subprocess.Popen([tvdoor, "TALVENOR.cfg", "--drop-file", drop, "--connect", f"127.0.0.1:{port}"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, **common)
        conn, _ = listener.accept()
        out = play(fd_reader(conn.fileno()), conn.sendall, door)
        conn.close()
        listener.close()
    else:
        raise SystemExit(f"replay_calls.py: unknown kind {kind}")
    with open(os.path.join(game, "Char.Dat"), "rb") as f:
        chars = f.read()
    return out, chars, door.returncode


def main():
    if len(sys.argv) < 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    kinds = sys.argv[3:] or ["serial", "telnet", "raw", "stdio", "connect"]
    failed = 0
    for kind in kinds:
        results = []
        for tvdoor in (old, new):
            work = tempfile.mkdtemp(prefix="tv-replay-")
            try:
                results.append(run(tvdoor, kind, work))
            finally:
                shutil.rmtree(work, ignore_errors=True)
        (a, ca, ra), (b, cb, rb) = results
        same = a == b and ca == cb and ra == rb
        print(f"{kind:8} {len(a):6} bytes sent, {len(ca):4} bytes of Char.Dat, exit {ra}: "
              + ("identical" if same else f"DIFFERENT (new: {len(b)} bytes, {len(cb)} of Char.Dat, exit {rb})"))
        if not same:
            failed = 1
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            print(f"  first difference at byte {at}: old {a[at:at + 60]!r}\n{'':31}new {b[at:at + 60]!r}")
    return failed


if __name__ == "__main__":
    sys.exit(main())
