# Shared pieces of the end-to-end tests: the real programs in a tmux session
# of their own (own server socket, so tests never meet the user's tmux).
BIN=${1:?bin directory}
SRC=${2:?source directory}
export TERM=${TERM:-xterm}
[ "$TERM" = dumb ] && export TERM=xterm
WORK=$(mktemp -d /tmp/tve2e.XXXXXX)
SOCK="$WORK/tmux.sock"
printf 'set -g status off\nset -g escape-time 10\n' > "$WORK/tmux.conf"
T="tmux -S $SOCK -f $WORK/tmux.conf"
cleanup() { $T kill-server 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; screen_text; exit 1; }

# Starts a command in an 80 x 25 (or given size) window; its exit code lands
# in $WORK/exitcode when it ends.
STARTS=0
start() { # start <cols> <rows> <command...>
  local cols=$1 rows=$2; shift 2
  rm -f "$WORK/exitcode"
  # Every start gets a server of its own: one just killed may still hold
  # its socket for a moment.
  $T kill-server 2>/dev/null
  STARTS=$((STARTS + 1))
  SOCK="$WORK/tmux$STARTS.sock"
  T="tmux -S $SOCK -f $WORK/tmux.conf"
  $T new-session -d -s e2e -x "$cols" -y "$rows" \
    "cd '$WORK/game' && $*; echo \$? > '$WORK/exitcode'; sleep 30"
}

screen_text() { $T capture-pane -p -t e2e 2>/dev/null; }
screen_escaped() { $T capture-pane -p -e -t e2e 2>/dev/null; }

# Waits (up to 15 s) until the screen shows the text.
wait_for() {
  local i
  for i in $(seq 1 150); do
    screen_text | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $1"
}

# Waits (up to 15 s) for the program to end; prints its exit code.
wait_exit() {
  local i
  for i in $(seq 1 150); do
    [ -s "$WORK/exitcode" ] && { cat "$WORK/exitcode"; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}

keys() { $T send-keys -t e2e "$@"; }

# A game directory with a configuration, an empty character file and the
# instructions.
make_game_dir() {
  mkdir -p "$WORK/game"
  printf 'GAP\r\n.\r\nTest BBS\r\nSysop\r\n0\r\n' > "$WORK/game/TALVENOR.cfg"
  : > "$WORK/game/Char.Dat"
  cp "$SRC/instruct.doc" "$WORK/game/instruct.doc"
}

# A new player's way from the greeting to the main menu: the greeting's
# Enter, the alias, no instructions, the title screen.
new_player_to_menu() { # new_player_to_menu <alias>
  keys Enter
  wait_for "Name to use in Game :"
  keys "$1" Enter
  wait_for "Yes or No"
  keys n
  wait_for "ENTER"
  keys Enter
  wait_for "uit game"
}

# Q at the menu, Enter at the farewell; prints the program's exit code.
quit_and_save() {
  keys q
  wait_for "I hope you liked Talvenor Version 4.2b"
  keys Enter
  wait_exit
}
