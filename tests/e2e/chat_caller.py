#!/usr/bin/python3
"""Plays a remote caller with an ANSI terminal (pyte) on the other side of
the pseudo-terminal that tvdoor uses as its COM1, while the sysop works the
local screen in tmux: F10, a few words each way, ESC; then ALT+D, a command
in the shell, exit. After each, the caller's screen must be the game's
screen as it was before, and so must the sysop's.

Usage: chat_caller.py <work-dir> <bin-dir> <tmux command...>
Prints what it checked; exits non-zero on the first failure."""
import os
import pty
import select
import subprocess
import sys
import time
import tty

import pyte

work, bindir, tmux = sys.argv[1], sys.argv[2], sys.argv[3:]
master, slave = pty.openpty()
tty.setraw(slave)
slave_name = os.ttyname(slave)



class BbsScreen(pyte.Screen):
    """A BBS caller's ANSI terminal: clearing the screen, by ESC [2J or by a
    form feed, also homes the cursor (the door relies on it, as BBS doors do)."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()

    def form_feed(self):
        self.erase_in_display(2)


class BbsStream(pyte.Stream):
    basic = dict(pyte.Stream.basic, **{"\x0c": "form_feed"})


screen = BbsScreen(80, 25)
stream = BbsStream(screen)
received = b""


def fail(msg):
    print("FAIL:", msg)
    print("--- the caller's screen:")
    for line in screen.display:
        print("|" + line + "|")
    print("--- the sysop's screen:")
    print(local_screen())
    sys.exit(1)


def pump(timeout):
    """Feeds what the door sent within timeout seconds to the caller's
    terminal; True when something came."""
    global received
    r, _, _ = select.select([master], [], [], timeout)
    if not r:
        return False
    try:
        data = os.read(master, 65536)
    except OSError:
        return False
    received += data
    stream.feed(data.decode("cp437"))  # the door speaks code page 437
    return True


def settle(quiet=0.8):
    """Reads until the door has been quiet for a while."""
    while pump(quiet):
        pass


def wait_caller(text, row=None, timeout=15.0):
    end = time.time() + timeout
    while time.time() < end:
        lines = screen.display if row is None else [screen.display[row - 1]]
        if any(text in line for line in lines):
            return
        pump(0.1)
    fail("the caller's screen never showed %r" % text)


def local_screen():
    return subprocess.run(tmux + ["capture-pane", "-p", "-t", "e2e"], capture_output=True, text=True).stdout


def wait_local(text, row=None, timeout=15.0):
    end = time.time() + timeout
    while time.time() < end:
        lines = local_screen().split("\n")
        lines = lines if row is None else lines[row - 1:row]
        if any(text in line for line in lines):
            return
        pump(0.1)  # keep the line drained while waiting
    fail("the sysop's screen never showed %r" % text)


def sysop_keys(*keys):
    subprocess.run(tmux + ["send-keys", "-t", "e2e"] + list(keys), check=True)


def caller_picture():
    """Rows 1-23 of the caller's screen as they look, each cell's character
    and colours, and the cursor. Row 23 is compared up to column 78: the repaint stops
    there so that neither screen scrolls."""
    rows = []
    for y in range(23):
        cells = []
        for x in range(78 if y == 22 else 80):
            c = screen.buffer[y][x]
            # What the eye sees: a blank has no foreground, and the
            # terminal's default background is black.
            bg = "black" if c.bg == "default" else c.bg
            if c.data == " ":
                cells.append((" ", bg))
            else:
                cells.append((c.data, c.fg, c.bold, bg))
        rows.append(cells)
    return rows, (screen.cursor.x, screen.cursor.y)


def local_picture():
    lines = (local_screen().split("\n") + [""] * 25)[:23]
    lines = [line.ljust(80) for line in lines]
    lines[22] = lines[22][:78]
    return lines


def expect_game_screen(what, caller_before, local_before):
    settle()
    rows, cursor = caller_picture()
    for y in range(23):
        if rows[y] != caller_before[0][y]:
            fail("after %s the caller's row %d differs: %r" % (what, y + 1, screen.display[y]))
    if cursor != caller_before[1]:
        fail("after %s the caller's cursor is at %r, was %r" % (what, cursor, caller_before[1]))
    local = local_picture()
    for y in range(23):
        if local[y] != local_before[y]:
            fail("after %s the sysop's row %d differs: %r" % (what, y + 1, local[y]))


subprocess.run(tmux + ["new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25",
                       "cd '%s/game' && TVDOOR_COM1='%s' TVDOOR_SYSOP_SHELL=1 COMSPEC=/bin/sh PS1='sysop-shell$ ' "
                       "'%s/tvdoor' TALVENOR.cfg; echo $? > '%s/exitcode'; sleep 30" % (work, slave_name, bindir, work)],
               check=True)

# A new player's way to the main menu.
wait_caller("Hello! New Player! Remote Caller")
os.write(master, b"\r")
wait_caller("Name to use in Game :")
os.write(master, b"Remo\r")
wait_caller("Yes or No")
os.write(master, b"n")
wait_caller("ENTER")
os.write(master, b"\r")
wait_caller("uit game")
settle()
game_caller = caller_picture()
wait_local("uit game")
game_local = local_picture()

# The chat: the sysop's words in the top half, the caller's below the divider.
sysop_keys("F10")
wait_caller("[ Chat Mode ]", row=11)
wait_local("[ Chat Mode ]", row=11)
sysop_keys("-l", "hello caller")
wait_caller("hello caller", row=1)
os.write(master, b"hi sysop")
wait_local("hi sysop", row=12)
# The caller's escapes are text in the caller's half: not the sysop's ESC,
# F10 or ALT+D.
os.write(master, b" \x1b[21~\x1bd")
wait_local("hi sysop ^[[21~^[d", row=12)
wait_caller("hi sysop ^[[21~^[d", row=12)
if "[ Chat Mode ]" not in local_screen().split("\n")[10]:
    fail("the caller's ESC ended the chat")
sysop_keys("Escape")
wait_caller("uit game")
expect_game_screen("the chat", game_caller, game_local)
print("checked: the chat, and both screens back")

# The shell: the caller is told, the sysop's terminal is a plain shell, and
# both screens come back after exit.
sysop_keys("M-d")
wait_caller("Your sysop has dropped to DOS.....")
wait_local("sysop-shell$")
wait_local("Type EXIT to return to the door.....")
sysop_keys("-l", "cd / && echo in-shell-$((6*7))")
sysop_keys("Enter")
wait_local("in-shell-42")
sysop_keys("-l", "exit")
sysop_keys("Enter")
wait_local("uit game")
expect_game_screen("the shell", game_caller, game_local)
print("checked: the shell, and both screens back")

# The game goes on in the door's own directory: the save lands there.
os.write(master, b"q")
wait_caller("I hope you liked Talvenor")
os.write(master, b"\r")
path = os.path.join(work, "exitcode")
for _ in range(150):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        break
    pump(0.1)
else:
    fail("tvdoor did not end")
code = open(path).read().strip()
if code != "0":
    fail("exit code " + code)
data = open(os.path.join(work, "game", "Char.Dat"), "rb").read()
if not data.startswith(b"Remote Caller\r\nRemo\r\n"):
    fail("Char.Dat holds %r" % data)
print("PASS chat and shell with a remote caller")
