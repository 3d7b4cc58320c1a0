"""The sysop watches a call that has no local screen: tvdoor on the
caller's telnet socket (host.py), the caller in pyte, and tvwatch in tmux as
the sysop runs it over ssh. The list, the mirror cell for cell with the
status rows, F7, the chat both ways, a second watcher that only watches,
another user refused, detaching and coming back, no CPU while idle, F9;
then a killed door, whose socket must not block the next call, a caller
whose name holds a terminal's commands.

Usage: watch_calls.py <work-dir> <bin-dir> <tmux command...>
Prints what it checked; exits non-zero on the first failure."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from host import HostCall
from host_calls import in_fight
from remote_calls import expect_exit

work, bindir, tmux = sys.argv[1], sys.argv[2], sys.argv[3:]
tvwatch = os.path.join(bindir, "tvwatch")
game = os.path.join(work, "game")
exitcode = os.path.join(work, "watch-exitcode")


def listed():
    out = subprocess.run([tvwatch], cwd=game, capture_output=True, text=True, timeout=10)
    return out.returncode, out.stdout + out.stderr


def listed_bytes():
    return subprocess.run([tvwatch], cwd=game, capture_output=True, timeout=10).stdout


def attach(call, window="e2e", rows=26, raw=None):
    """tvwatch 1 in a tmux window of its own, as in a sysop's ssh session;
    with raw, every byte it writes to its terminal is kept in that file."""
    if os.path.exists(exitcode):
        os.remove(exitcode)
    command = "cd %s && %s 1; echo $? > %s; sleep 60" % (game, tvwatch, exitcode)
    if window == "e2e":
        subprocess.run(tmux + ["kill-session", "-t", "e2e"], capture_output=True)
        subprocess.run(tmux + ["new-session", "-d", "-s", "e2e", "-x", "80", "-y", str(rows),
                               ("read go; " if raw else "") + command], check=True)
        if raw:
            subprocess.run(tmux + ["pipe-pane", "-t", "e2e", "cat > %s" % raw], check=True)
            subprocess.run(tmux + ["send-keys", "-t", "e2e", "Enter"], check=True)
    else:
        subprocess.run(tmux + ["new-session", "-d", "-s", window, "-x", "80", "-y", str(rows),
                               "cd %s && %s 1; sleep 60" % (game, tvwatch)], check=True)
    call.tmux = tmux


def watcher_exit(call):
    end = time.time() + 10
    while time.time() < end:
        if os.path.exists(exitcode) and os.path.getsize(exitcode) > 0:
            return int(open(exitcode).read())
        call.pump(0.1)
    call.fail("tvwatch did not end")


def settle(call):
    while not call.quiet_for(0.8):
        pass


COLOURS = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def looks(data, fg, bright, bg):
    """What the eye sees of a cell: a blank has no foreground; the default
    colours are grey on black."""
    fg = "white" if fg == "default" else fg
    bg = "black" if bg == "default" else bg
    return (" ", bg) if data == " " else (data, fg, bright, bg)


def caller_cell(call, x, y):
    c = call.screen.buffer[y][x]
    return looks(c.data, c.fg, c.bold, c.bg)


def watcher_cells(call):
    """The watcher's window as rows of cells, read back from tmux with its
    colours (bright as bold or as a bright colour, whichever the terminal
    uses)."""
    rows = []
    # tmux gives only the changes, from line to line too.
    fg, bg, bold, light = "default", "default", False, False
    for line in (call.local_screen_escaped().split("\n") + [""] * 26)[:26]:
        cells, at = [], 0
        for m in list(SGR.finditer(line)) + [None]:
            text = line[at:m.start() if m else len(line)]
            cells += [looks(ch, fg, bold or light, bg) for ch in text]
            if m is None:
                break
            at = m.end()
            for p in [int(n) if n else 0 for n in m.group(1).split(";")]:
                if p == 0:
                    fg, bg, bold, light = "default", "default", False, False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif 30 <= p <= 37:
                    fg, light = COLOURS[p - 30], False
                elif 90 <= p <= 97:
                    fg, light = COLOURS[p - 90], True
                elif p == 39:
                    fg, light = "default", False
                elif 40 <= p <= 47:
                    bg = COLOURS[p - 40]
                elif p == 49:
                    bg = "default"
        rows.append((cells + [looks(" ", "default", False, bg)] * 80)[:80])
    return rows


def same_picture(call, what):
    """The watcher's rows 1-23 are the caller's, cell for cell with the
    colours; rows 24 and 25 are the status rows."""
    def check():
        local = watcher_cells(call)
        for y in range(23):
            for x in range(80):
                if local[y][x] != caller_cell(call, x, y):
                    return "%s: cell (%d, %d) is %r for the watcher, %r for the caller (row %r)" % (
                        what, x + 1, y + 1, local[y][x], caller_cell(call, x, y), call.row(y + 1).rstrip())
        status = call.local_screen().split("\n")
        if not status[23].startswith(" Test Caller") or "Time Left :" not in status[24]:
            return "%s: no status rows: %r %r" % (what, status[23], status[24])
        return None
    settle(call)
    call.wait_screen(check)


def time_left(call):
    m = re.search(r"Time Left : *(-?\d+)", (call.local_screen().split("\n") + [""] * 25)[24])
    if not m:
        call.fail("no time left on the watcher's status row")
    return int(m.group(1))


def ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def pid_of_watcher():
    out = subprocess.run(["pgrep", "-f", "^%s 1$" % re.escape(tvwatch)], capture_output=True, text=True).stdout
    pids = [int(p) for p in out.split()]
    return pids[0] if pids else None


# ---- A call, watched --------------------------------------------------------

open(os.path.join(game, "Char.Dat"), "wb").close()
code, out = listed()
if code != 0 or "No node is in play here." not in out:
    print("FAIL: with no call, tvwatch says %r (exit %d)" % (out, code))
    sys.exit(1)

call = HostCall(work, bindir, "socket")
call.start()
call.new_player_to_menu()
settle(call)

code, out = listed()
if code != 0 or not re.search(r"^\s+1 Test Caller +Tester +\d+ +\d+ socket$", out, re.M):
    call.fail("the list is %r (exit %d)" % (out, code))
print("checked: the list shows node 1")

attach(call)
call.wait_local("uit game")
call.wait_local("Ctrl-] leaves", row=26)
same_picture(call, "attached")
print("checked: the watcher shows the caller's screen and the status rows")

before = time_left(call)
call.local_keys("F7")
call.wait_screen(lambda: None if time_left(call) == before + 5 else
                 "F7: time left %d, was %d" % (time_left(call), before))
print("checked: F7 gives 5 minutes")

# The chat, split screen: the sysop's words in the top half, the caller's below.
game_screen = [call.row(y) for y in range(1, 24)]
call.local_keys("F10")
call.wait_shown("[ Chat Mode ]", row=11)
call.wait_local("[ Chat Mode ]", row=11)
call.local_keys("-l", "hello caller")
call.wait_shown("hello caller", row=1)
call.send(b"hi sysop")
call.wait_local("hi sysop", row=12)
call.local_keys("Escape")
call.wait_shown("uit game")
call.wait_screen(lambda: None if [call.row(y) for y in range(1, 24)] == game_screen else
                 "after the chat the caller's screen is not the game's")
same_picture(call, "after the chat")
print("checked: the chat both ways, and both screens back")

# ALT+D does nothing from a watcher.
call.local_keys("M-d")
if not call.quiet_for(1.0) or "dropped to DOS" in call.received.decode("cp437"):
    call.fail("ALT+D from the watcher reached the call")

# A second watcher of the same user watches only; another user is refused.
attach(call, window="second")
second = tmux + ["capture-pane", "-p", "-t", "second"]
end = time.time() + 10
while "you watch only" not in subprocess.run(second, capture_output=True, text=True).stdout:
    if time.time() > end:
        call.fail("the second watcher was not told it watches only: %r" %
                  subprocess.run(second, capture_output=True, text=True).stdout)
    call.pump(0.1)
subprocess.run(tmux + ["send-keys", "-t", "second", "C-]"], check=True)
if os.geteuid() == 0:
    os.chmod(work, 0o755)
    os.chmod(game, 0o755)
    # The other user runs a copy of its own: the clone's folders may be
    # closed to it (a clone under /root, or in a mode-700 directory).
    theirs = tempfile.mkdtemp(prefix="tvwatch-other.")
    os.chmod(theirs, 0o755)
    shutil.copy(tvwatch, theirs)
    tvwatch_other = os.path.join(theirs, os.path.basename(tvwatch))
    nobody = subprocess.run(["runuser", "-u", "nobody", "--", tvwatch_other, "1"], cwd=game, capture_output=True,
                            text=True, timeout=10, stdin=subprocess.DEVNULL)
    if nobody.returncode != 1 or "not allowed" not in nobody.stderr:
        call.fail("tvwatch as nobody: exit %d, %r" % (nobody.returncode, nobody.stderr))
    nobody = subprocess.run(["runuser", "-u", "nobody", "--", tvwatch_other], cwd=game, capture_output=True,
                            text=True, timeout=10, stdin=subprocess.DEVNULL)
    shutil.rmtree(theirs)
    if not re.search(r"^\s+1 \(not allowed", nobody.stdout, re.M):
        call.fail("tvwatch's list as nobody: %r" % nobody.stdout)
    print("checked: a second watcher watches only; another user is refused")
else:
    print("checked: a second watcher watches only (another user: needs root, skipped)")

# Idle: the door and the watcher sleep.
door_ticks, watcher = ticks(call.door.pid), pid_of_watcher()
if watcher is None:
    call.fail("no tvwatch process")
watcher_ticks = ticks(watcher)
time.sleep(10)
used = (ticks(call.door.pid) - door_ticks, ticks(watcher) - watcher_ticks)
if max(used) > 1:
    call.fail("idle for 10 s the door used %d ticks and tvwatch %d" % used)
print("checked: idle for 10 s, %d and %d ticks" % used)

# Detach: the call goes on; coming back shows the screen as it is now.
call.local_keys("C-]")
call.wait_local("Left node 1; the call goes on.")
if watcher_exit(call) != 0 or call.door.poll() is not None:
    call.fail("detaching ended tvwatch badly or ended the call")
call.send(b"f")
in_fight(call, 2)
attach(call)
call.wait_local("Ctrl-] leaves", row=26)
same_picture(call, "attached again")
print("checked: detach leaves the call running; attaching again shows the current screen")

# F9: the call ends at once, nothing saved; the watcher is told.
saved = call.char_dat()
call.local_keys("F9")
expect_exit(call)
call.wait_local("The call on node 1 ended: the sysop's F9 threw the caller out, nothing saved.")
if watcher_exit(call) != 0:
    call.fail("tvwatch did not exit 0 after the door's end")
if call.char_dat() != saved:
    call.fail("F9 saved the game")
if os.path.exists(os.path.join(game, ".node1.sock")):
    call.fail("the door left its socket")
call.finish()
print("checked: F9 ends the call with nothing saved, and tvwatch says so")

# ---- A killed door's socket does not block the next call ---------------------

call = HostCall(work, bindir, "socket")
call.start()
call.read_until(b"Hello! New Player!")
os.killpg(call.door.pid, signal.SIGKILL)
call.door.wait()
call.finish()
if not os.path.exists(os.path.join(game, ".node1.sock")):
    print("FAIL: the killed door left no socket to test with")
    sys.exit(1)
code, out = listed()
if "No node is in play here." not in out:
    print("FAIL: a killed door's node is listed: %r" % out)
    sys.exit(1)
# The next caller's name in the drop file sets the terminal's title, clears
# it and holds 0x9B (CSI to a terminal with 8-bit controls). The list, the
# status rows, the end line and the log show it; none writes those bytes.
call = HostCall(work, bindir, "socket", name="Eve\x1b]0;owned\x07\x1b[2J\u00a2")
call.start()
call.read_until(b"Hello! New Player!")
out = listed_bytes()
if not re.search(rb"^\s+1 Eve\?\]0;owned\?\?\[2J\xc2\xa2 +Tester", out, re.M):
    call.fail("the next call on node 1 is not listed as it should be: %r" % out)
if any(b in out for b in b"\x1b\x07\x9b"):
    call.fail("the list writes the caller's control bytes: %r" % out)
print("checked: a killed door's socket is replaced by the next call's; the caller's controls are not listed")

raw = os.path.join(work, "watch-raw")
attach(call, raw=raw)
call.wait_local("Ctrl-] leaves", row=26)
call.wait_local(" Eve\u2190]0;owned\u2022\u2190[2J\u00a2", row=24)
call.hang_up()
expect_exit(call)
call.wait_local("The call on node 1 ended: the caller hung up.")
watcher_exit(call)
call.finish()
written = open(raw, "rb").read()
for bad in (b"\x1b]", b"\x07"):
    if bad in written:
        call.fail("tvwatch wrote %r to the sysop's terminal" % bad)
log = open(os.path.join(game, "talvenor.log"), "rb").read()
if b"start Eve?]0;owned??[2J\xc2\xa2 (Tester) socket" not in log or any(b in log for b in b"\x1b\x07\x9b"):
    call.fail("the log holds the caller's control bytes: %r" % log[-300:])
print("checked: the status rows show the name's glyphs; the mirror, the end line and the log write no control of it")
print("PASS the sysop's watch of a call on a socket")
