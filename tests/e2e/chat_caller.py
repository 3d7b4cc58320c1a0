#!/usr/bin/python3
"""A remote caller (caller.py) while the sysop works the local screen in
tmux: F10, a few words each way, ESC; then ALT+D, a command in the shell,
exit. After each, the caller's screen must be the game's screen as it was
before, and so must the sysop's.

Usage: chat_caller.py <work-dir> <bin-dir> <tmux command...>
Prints what it checked; exits non-zero on the first failure."""
import sys

from caller import Call
from remote_calls import NEW_RECORD, expect_exit, expect_file


def caller_picture(call):
    """Rows 1-23 of the caller's screen as they look, each cell's character
    and colours, and the cursor. Row 23 is compared up to column 78: the
    repaint stops there so that neither screen scrolls."""
    rows = []
    for y in range(23):
        cells = []
        for x in range(78 if y == 22 else 80):
            c = call.screen.buffer[y][x]
            # What the eye sees: a blank has no foreground, and the
            # terminal's default background is black.
            bg = "black" if c.bg == "default" else c.bg
            cells.append((" ", bg) if c.data == " " else (c.data, c.fg, c.bold, bg))
        rows.append(cells)
    return rows, (call.screen.cursor.x, call.screen.cursor.y)


def local_picture(call):
    lines = (call.local_screen().split("\n") + [""] * 25)[:23]
    lines = [line.ljust(80) for line in lines]
    lines[22] = lines[22][:78]
    return lines


def expect_game_screen(call, what, caller_before, local_before):
    while not call.quiet_for(0.8):
        pass
    rows, cursor = caller_picture(call)
    for y in range(23):
        if rows[y] != caller_before[0][y]:
            call.fail("after %s the caller's row %d differs: %r" % (what, y + 1, call.row(y + 1)))
    if cursor != caller_before[1]:
        call.fail("after %s the caller's cursor is at %r, was %r" % (what, cursor, caller_before[1]))
    local = local_picture(call)
    for y in range(23):
        if local[y] != local_before[y]:
            call.fail("after %s the sysop's row %d differs: %r" % (what, y + 1, local[y]))


work, bindir, tmux = sys.argv[1], sys.argv[2], sys.argv[3:]
call = Call(work, bindir, tmux,
            env={"TVDOOR_SYSOP_SHELL": "1", "COMSPEC": "/bin/sh", "PS1": "sysop-shell$ "})
call.start()
call.new_player_to_menu()
while not call.quiet_for(0.8):
    pass
game_caller = caller_picture(call)
call.wait_local("uit game")
game_local = local_picture(call)

# The chat: the sysop's words in the top half, the caller's below the divider.
call.local_keys("F10")
call.wait_shown("[ Chat Mode ]", row=11)
call.wait_local("[ Chat Mode ]", row=11)
call.local_keys("-l", "hello caller")
call.wait_shown("hello caller", row=1)
call.send(b"hi sysop")
call.wait_local("hi sysop", row=12)
# The caller's escapes are text in the caller's half: not the sysop's ESC,
# F10 or ALT+D.
call.send(b" \x1b[21~\x1bd")
call.wait_local("hi sysop ^[[21~^[d", row=12)
call.wait_shown("hi sysop ^[[21~^[d", row=12)
if "[ Chat Mode ]" not in call.local_screen().split("\n")[10]:
    call.fail("the caller's ESC ended the chat")
call.local_keys("Escape")
call.wait_shown("uit game")
expect_game_screen(call, "the chat", game_caller, game_local)
print("checked: the chat, and both screens back")

# The shell: the caller is told, the sysop's terminal is a plain shell, and
# both screens come back after exit.
call.local_keys("M-d")
call.wait_shown("Your sysop has dropped to DOS.....")
call.wait_local("sysop-shell$")
call.wait_local("Type EXIT to return to the door.....")
call.local_keys("-l", "cd / && echo in-shell-$((6*7))")
call.local_keys("Enter")
call.wait_local("in-shell-42")
call.local_keys("-l", "exit")
call.local_keys("Enter")
call.wait_local("uit game")
expect_game_screen(call, "the shell", game_caller, game_local)
print("checked: the shell, and both screens back")

# The game goes on in the door's own directory: the save lands there.
call.send(b"q")
call.read_until(b"I hope you liked Talvenor")
call.send(b"\r")
expect_exit(call)
expect_file(call, NEW_RECORD, "after the chat and the shell")
print("PASS chat and shell with a remote caller")
