#!/usr/bin/env bash
# The Debian package from build to purge: built from this build tree and
# checked by lintian; unpacked into an empty directory, whose programs play a
# game from there (the shared files found beside them); then installed with
# dpkg into a throwaway root (an overlay of this machine's own root in a mount
# namespace of the test's own: no network, and nothing on the machine itself
# changes), where sysop users of the group talvenor set up a game, play a
# local call, run the nightly maintenance and a reset from the installed
# paths, its log is rotated by the package's logrotate file, and the nightly
# run's condition finds the character file in any letter case; then removed
# (the game stays) and purged (the game goes). The install needs root and a
# mount namespace; without them it is left out.
#   install.sh BIN_DIR SOURCE_DIR BUILD_DIR
set -u
BUILD=${3:?build directory}
if [ -z "${TV_PKG_NS:-}" ] && [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private env TV_PKG_NS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/../e2e/lib.bash"

PKG=$(mktemp -d /tmp/tvpkg.XXXXXX)
ROOT=$PKG/root
unmount_all() {
    # The namespace's mounts go with it; taken down first all the same, and
    # the removal never crosses into a mounted file system.
    umount -R -l "$ROOT" 2>/dev/null
    rm -rf --one-file-system "$PKG"
    cleanup
}
trap unmount_all EXIT

# A new player's local call that reads the instructions (installed ones:
# the game directories here have none) and saves; the door is started.
local_call() {
    wait_for "Please enter your name:"
    keys "Test Caller" Enter
    keys Enter
    wait_for "Name to use in Game :"
    keys Hero Enter
    wait_for "Yes or No"
    keys y
    wait_for "$(sed -n 3p "$SRC/instruct.doc" | tr -d '\r')"
    wait_for "<S>top, <N>onstop"
    keys N
    wait_for "<EnTeR>"
    keys Enter
    wait_for "ENTER"
    keys Enter
    wait_for "uit game"
    code=$(quit_and_save)
    [ "$code" = 0 ] || fail "tvdoor exit code $code"
}

in_root() { chroot "$ROOT" "$@"; }
# As a user, in the game directory, with the installed programs on the PATH.
as() { # as <user> <command>
    local user=$1; shift
    in_root runuser -u "$user" -- env PATH=/usr/games:/usr/bin:/bin HOME=/tmp \
        sh -c "cd /var/games/talvenor && umask 022 && $*"
}
mode_of() { in_root stat -c '%a %G' "$1"; }
# Whether the nightly run's unit would start now.
maint_due() { in_root systemd-analyze condition --unit=talvenor-maint.service >/dev/null 2>&1; }

# ---- The package and lintian
deb=$(sh "$SRC/packaging/deb/build-deb.sh" "$BUILD" "$PKG") || fail "build-deb.sh failed"
for tool in lintian logrotate; do
    command -v $tool >/dev/null || fail "$tool is not installed (make deps installs it)"
done
lint=$(lintian "$deb" 2>&1)
grep -q '^E:' <<<"$lint" && fail "lintian errors: $lint"

# ---- Unpacked anywhere: the programs find their shared files beside them
X=$PKG/unpacked
dpkg-deb -x "$deb" "$X" || fail "dpkg-deb -x"
mkdir -p "$WORK/game"
printf 'GAP\r\n.\r\nTest BBS\r\nSysop\r\n0\r\n' >"$WORK/game/TALVENOR.cfg"
out=$(cd "$WORK/game" && "$X/usr/games/tvreset" 2>&1) || fail "unpacked tvreset: $out"
start 80 25 "$X/usr/games/tvdoor" TALVENOR.cfg /L
local_call
grep -q "^Hero" "$WORK/game/Char.Dat" || fail "the unpacked door did not save the call"
out=$(cd "$WORK/game" && "$X/usr/games/tvmaint" 2>&1) || fail "unpacked tvmaint: $out"
grep -q "^Hero" "$WORK/game/Char.Dat" || fail "the unpacked tvmaint lost the player"
out=$(cd "$WORK/game" && "$X/usr/games/tvscores" 2>&1) || fail "unpacked tvscores: $out"
grep -q "Hero" "$WORK/game/bulletins/scores.html" || fail "the unpacked tvscores did not show the player"

if [ -z "${TV_PKG_NS:-}" ]; then
    echo "PASS the package built and unpacked (installing it needs root and a mount namespace: left out)"
    exit 0
fi

# ---- A throwaway root: the machine's own, every write kept in the overlay
mkdir -p "$PKG/upper" "$PKG/work" "$ROOT"
if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$PKG/upper,workdir=$PKG/work" "$ROOT" 2>"$PKG/overlay.err"; then
    # Some containers allow a mount namespace but no overlay of their root.
    echo "PASS the package built and unpacked (an overlay of / is not possible here: $(cat "$PKG/overlay.err"); installing it left out)"
    exit 0
fi
mount -t proc proc "$ROOT/proc" || fail "proc"
mount -t tmpfs -o mode=755 tmpfs "$ROOT/dev" || fail "dev"
for n in null:1:3 zero:1:5 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$n"
    mknod -m 666 "$ROOT/dev/$name" c "$major" "$minor"
done
mkdir "$ROOT/dev/pts" && mount --bind /dev/pts "$ROOT/dev/pts"
mount -t tmpfs tmpfs "$ROOT/run" # no systemd running there
mount -t tmpfs tmpfs "$ROOT/tmp"
in_root dpkg -s talvenor >/dev/null 2>&1 && { in_root dpkg -P talvenor >/dev/null || fail "purge an old one"; }
in_root rm -rf /var/games/talvenor
cp "$deb" "$ROOT/tmp/talvenor.deb"
out=$(in_root dpkg -i /tmp/talvenor.deb 2>&1) || fail "dpkg -i: $out"

# ---- What the package made
# Every program the build made, with its page.
for p in tvdoor tvmaint tvscores tvsetup tvreset tvleague tvwatch; do
    [ -x "$BIN/$p" ] || continue
    for f in /usr/games/$p /usr/share/man/man6/$p.6.gz; do
        [ -e "$ROOT$f" ] || fail "$f not installed"
    done
done
for f in /usr/share/talvenor/instruct.doc /usr/share/talvenor/TALVENOR.cfg /etc/logrotate.d/talvenor \
         /lib/systemd/system/talvenor-maint.timer /lib/systemd/system/talvenor-maint.service; do
    [ -e "$ROOT$f" ] || fail "$f not installed"
done
in_root getent group talvenor >/dev/null || fail "no group talvenor"
[ "$(mode_of /var/games/talvenor)" = "2775 talvenor" ] || fail "game directory: $(mode_of /var/games/talvenor)"
in_root env MANWIDTH=80 man tvdoor 2>/dev/null | grep -q -- "--drop-file" || fail "man tvdoor"
in_root dpkg-query --control-show talvenor conffiles | grep -qx /etc/logrotate.d/talvenor ||
    fail "/etc/logrotate.d/talvenor is not a conffile"
if command -v systemd-analyze >/dev/null; then
    v=$(in_root systemd-analyze verify /lib/systemd/system/talvenor-maint.timer \
        /lib/systemd/system/talvenor-maint.service 2>&1) || fail "systemd-analyze verify: $v"
    [ -z "$v" ] || fail "systemd-analyze verify: $v"
    maint_due && fail "the nightly run would start before a game is set up"
fi

# ---- Two sysop users of the group share one game
for u in ann bob; do
    in_root useradd -M -G talvenor "$u" || fail "useradd $u"
done
out=$(as ann "printf 'GAP\\n.\\nTest BBS\\nSysop\\n0\\n' | tvsetup" 2>&1) || fail "tvsetup: $out"
[ "$(mode_of /var/games/talvenor/Char.Dat)" = "664 talvenor" ] || fail "Char.Dat: $(mode_of /var/games/talvenor/Char.Dat)"
[ "$(mode_of /var/games/talvenor/Char.Dat.lck)" = "664 talvenor" ] || fail "lock: $(mode_of /var/games/talvenor/Char.Dat.lck)"
[ -e "$ROOT/var/games/talvenor/instruct.doc" ] && fail "the game directory was given instruct.doc"

# A local call by the other user; the instructions come from the share
# directory, as the game directory has none.
start 80 25 chroot "$ROOT" runuser -u bob -- env PATH=/usr/games:/usr/bin:/bin TERM=$TERM \
    sh -c "'cd /var/games/talvenor && umask 022 && tvdoor TALVENOR.cfg /L'"
local_call
grep -q "^Hero" "$ROOT/var/games/talvenor/Char.Dat" || fail "the call was not saved"
grep -q "start Test Caller" "$ROOT/var/games/talvenor/talvenor.log" || fail "the call is not in the log"
[ "$(mode_of /var/games/talvenor/talvenor.log)" = "660 talvenor" ] || fail "log: $(mode_of /var/games/talvenor/talvenor.log)"

# The log's rotation as the package ships it, in its group-writable
# directory: checked, then forced; the next line a node's user writes (a
# start with no drop file) starts the new file.
out=$(in_root logrotate -d -s /tmp/logrotate.state /etc/logrotate.d/talvenor 2>&1)
rc=$? errors=$(grep "^error:" <<<"$out")
[ $rc = 0 ] && [ -z "$errors" ] || fail "logrotate -d exits $rc: ${errors:-$out}"
out=$(in_root logrotate -f -s /tmp/logrotate.state /etc/logrotate.d/talvenor 2>&1) || fail "logrotate -f: $out"
grep -q "start Test Caller" "$ROOT/var/games/talvenor/talvenor.log.1" || fail "the rotated log lost the call"
[ "$(mode_of /var/games/talvenor/talvenor.log)" = "660 talvenor" ] || fail "the new log: $(mode_of /var/games/talvenor/talvenor.log)"
as bob "tvdoor TALVENOR.cfg </dev/null >/dev/null 2>&1"
grep -q "DOOR.SYS not found" "$ROOT/var/games/talvenor/talvenor.log" || fail "the new log takes no line"

# The nightly run as the timer's service runs it, on a character file whose
# name is in another case: the unit's condition finds it as the programs do.
mv "$ROOT/var/games/talvenor/Char.Dat" "$ROOT/var/games/talvenor/CHAR.DAT"
if command -v systemd-analyze >/dev/null; then
    maint_due || fail "the nightly run would not start for CHAR.DAT"
fi
# Each of the service's commands in turn: the maintenance, the league (which
# does nothing here: no league.cfg), then the bulletins. A leading '-' lets
# the service go on after that step fails; the step itself must not fail.
steps=$(sed -n 's/^ExecStart=-*//p' "$ROOT/lib/systemd/system/talvenor-maint.service")
[ "$steps" = "$(printf '/usr/games/tvmaint\n/usr/games/tvleague nightly\n/usr/games/tvscores')" ] ||
    fail "the nightly run's steps: $steps"
while read -r step; do
    out=$(in_root setpriv --reuid=talvenor --regid=talvenor --init-groups sh -c \
          "cd /var/games/talvenor && umask 0002 && $step" 2>&1) || fail "$step: $out"
done <<<"$steps"
grep -q "^Hero" "$ROOT/var/games/talvenor/CHAR.DAT" || fail "tvmaint lost the player"
bulletins=$ROOT/var/games/talvenor/bulletins
grep -q "Hero" "$bulletins/scores.json" || fail "the night's bulletins do not show the player: $(ls "$bulletins" 2>&1)"
[ "$(mode_of /var/games/talvenor/bulletins)" = "2775 talvenor" ] || fail "bulletins: $(mode_of /var/games/talvenor/bulletins)"
[ "$(mode_of /var/games/talvenor/bulletins/scores.ans)" = "664 talvenor" ] ||
    fail "scores.ans: $(mode_of /var/games/talvenor/bulletins/scores.ans)"
out=$(as ann tvreset 2>&1) || fail "tvreset: $out"
[ -s "$ROOT/var/games/talvenor/CHAR.DAT" ] && fail "tvreset left players"

# ---- Remove keeps the game; purge takes it away
out=$(in_root dpkg -r talvenor 2>&1) || fail "dpkg -r: $out"
[ -e "$ROOT/usr/games/tvdoor" ] && fail "tvdoor still installed"
[ -f "$ROOT/var/games/talvenor/TALVENOR.cfg" ] || fail "remove took the game directory"
[ -f "$ROOT/etc/logrotate.d/talvenor" ] || fail "remove took the log's rotation, which the kept game still needs"
out=$(in_root dpkg -P talvenor 2>&1) || fail "dpkg -P: $out"
[ -e "$ROOT/var/games/talvenor" ] && fail "purge left the game directory"
[ -e "$ROOT/etc/logrotate.d/talvenor" ] && fail "purge left /etc/logrotate.d/talvenor"
echo "PASS the package from build to purge"
