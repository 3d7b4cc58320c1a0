#!/usr/bin/env bash
# CPU used by tvdoor while it waits for a key, over a stretch of wall time,
# against the wall time itself (a program spinning on one core would use it
# all). Usage: bench/idle_cpu.sh [bin-dir] [seconds]
set -eu
BIN=${1:-build/bin}; BIN=$(cd "$BIN" && pwd)
SECS=${2:-10}
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d /tmp/tvidle.XXXXXX)
SOCK="$WORK/tmux.sock"
printf 'set -g status off\n' > "$WORK/tmux.conf"
T="tmux -S $SOCK -f $WORK/tmux.conf"
trap '$T kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
export TERM=${TERM:-xterm}
mkdir "$WORK/game"
printf 'GAP\r\n.\r\nBench\r\nSysop\r\n0\r\n' > "$WORK/game/TALVENOR.cfg"
: > "$WORK/game/Char.Dat"
$T new-session -d -s idle -x 80 -y 25 "cd '$WORK/game' && exec '$BIN/tvdoor' TALVENOR.cfg /L"
for _ in $(seq 100); do $T capture-pane -p -t idle | grep -q "enter your name" && break; sleep 0.1; done
$T send-keys -t idle "Idle Bench" Enter
for _ in $(seq 100); do $T capture-pane -p -t idle | grep -q "New Player" && break; sleep 0.1; done
pid=$($T list-panes -t idle -F '#{pane_pid}')
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks "$pid"); sleep "$SECS"; after=$(ticks "$pid")
awk -v t=$((after - before)) -v hz="$hz" -v s="$SECS" 'BEGIN {
  cpu = t / hz
  printf "tvdoor waiting for a key: %.2f CPU seconds over %d s of waiting (ratio %.4f of one busy core)\n", cpu, s, cpu / s }'
