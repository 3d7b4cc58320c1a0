#!/usr/bin/env python3
"""Plays the caller on the other side of a pseudo-terminal that tvdoor uses
as its COM1, while tmux shows the sysop's local screen.

Usage: caller.py <work-dir> <bin-dir> <tmux command...>
       caller.py <work-dir> <bin-dir> --no-terminal
With --no-terminal the door runs as a BBS may start it: no terminal at all
(standard input /dev/null, output to a file), so there is no local screen.
Prints what it checked; exits non-zero on the first failure."""
import os
import pty
import re
import select
import subprocess
import sys
import time
import tty

work, bindir, tmux = sys.argv[1], sys.argv[2], sys.argv[3:]
no_terminal = tmux == ["--no-terminal"]
master, slave = pty.openpty()
tty.setraw(slave)
slave_name = os.ttyname(slave)
received = b""


def fail(msg):
    print("FAIL:", msg)
    print("--- the caller received (last 600 bytes):", received[-600:])
    sys.exit(1)


def read_until(pattern, timeout=15.0):
    """Reads what the door sends until the text (ANSI sequences removed)
    holds pattern."""
    global received
    end = time.time() + timeout
    while time.time() < end:
        plain = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", received)
        if pattern in plain:
            return
        r, _, _ = select.select([master], [], [], 0.1)
        if r:
            try:
                received += os.read(master, 4096)
            except OSError:
                break
    fail("timed out waiting for %r" % pattern)


def send(data):
    os.write(master, data)


def local_screen():
    return subprocess.run(tmux + ["capture-pane", "-p", "-t", "e2e"],
                          capture_output=True, text=True).stdout


door = None
if no_terminal:
    door = subprocess.Popen([os.path.join(bindir, "tvdoor"), "TALVENOR.cfg"], cwd=os.path.join(work, "game"),
                            env=dict(os.environ, TVDOOR_COM1=slave_name), stdin=subprocess.DEVNULL,
                            stdout=open(os.path.join(work, "door.out"), "wb"), stderr=subprocess.STDOUT,
                            start_new_session=True)
else:
    subprocess.run(tmux + ["new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25",
                           "cd '%s/game' && TVDOOR_COM1='%s' '%s/tvdoor' TALVENOR.cfg; "
                           "echo $? > '%s/exitcode'; sleep 30" % (work, slave_name, bindir, work)],
                   check=True)

read_until(b"Hello! New Player! Remote Caller")
# The caller's stream is ANSI: colours reset and named in full, positions.
if b"\x1b[0;1;35;40m" not in received:
    fail("no colour sequence for light magenta on black")
if b"\x1b[2J" not in received:
    fail("no screen clear")
if not no_terminal:
    screen = local_screen()
    if "(38400)" not in screen.splitlines()[24]:
        fail("the local status row lacks (38400): %r" % screen.splitlines()[24])
if b"Time Left" in received:
    fail("the sysop's status line reached the caller")
send(b"\r")
read_until(b"Name to use in Game : ")
# A control key is not taken into the alias; backspace edits it.
send(b"Rx\x1b\x08emo\r")
read_until(b"Yes or No")
send(b"n")
read_until(b"ENTER")
send(b"\r")
read_until(b"uit game")
if no_terminal:
    send(b"q")
    read_until(b"I hope you liked Talvenor")
    send(b"\r")
    code = door.wait(timeout=15)
    if code != 0:
        fail("exit code %d" % code)
    data = open(os.path.join(work, "game", "Char.Dat"), "rb").read()
    if data != b"Remote Caller\r\nRemo\r\n0\r\n6\r\n0\r\n0\r\n100\r\n0\r\n0\r\n0\r\n":
        fail("Char.Dat holds %r" % data)
    print("PASS remote caller with no local terminal")
    sys.exit(0)

# XOFF holds the door's output until XON, and neither reaches the game:
# the sysop quits from the local keyboard while the caller's side is held.
send(b"\x13")
time.sleep(0.3)
received = b""
subprocess.run(tmux + ["send-keys", "-t", "e2e", "q"], check=True)
time.sleep(0.8)
r, _, _ = select.select([master], [], [], 0)
if r and os.read(master, 4096):
    fail("output went on after XOFF")
if "I hope you liked" not in local_screen():
    fail("the local screen did not go on to the farewell")
send(b"\x11")
read_until(b"I hope you liked Talvenor")
send(b"\r")
for _ in range(150):
    path = os.path.join(work, "exitcode")
    if os.path.exists(path) and os.path.getsize(path) > 0:
        break
    time.sleep(0.1)
else:
    fail("tvdoor did not end")
code = open(path).read().strip()
if code != "0":
    fail("exit code " + code)
data = open(os.path.join(work, "game", "Char.Dat"), "rb").read()
if data != b"Remote Caller\r\nRemo\r\n0\r\n6\r\n0\r\n0\r\n100\r\n0\r\n0\r\n0\r\n":
    fail("Char.Dat holds %r" % data)
print("PASS remote caller on a pseudo-terminal")
