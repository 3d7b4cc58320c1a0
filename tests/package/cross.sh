#!/usr/bin/env bash
# A cross build's Debian package: built for its architecture, accepted by
# lintian, and its unpacked programs (stripped, as shipped) set up a game,
# play a new player's local call to the save and run the nightly
# maintenance through the emulator.
#   cross.sh BUILD_DIR SOURCE_DIR DEB_ARCH EMULATOR
set -u
BUILD=${1:?build directory} ARCH=${3:?Debian architecture} EMU=${4:?emulator}
PKG=$(mktemp -d /tmp/tvcross.XXXXXX)
X=$PKG/unpacked
# lib.bash's programs are the unpacked package's, each through the emulator.
mkdir -p "$PKG/bin"
for p in tvdoor tvreset tvsetup tvmaint; do
    printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$EMU" "$X/usr/games/$p" >"$PKG/bin/$p"
    chmod 755 "$PKG/bin/$p"
done
set -- "$PKG/bin" "$2"
. "$(dirname "$0")/../e2e/lib.bash"
trap 'rm -rf "$PKG"; cleanup' EXIT

deb=$(DEB_HOST_ARCH=$ARCH sh "$SRC/packaging/deb/build-deb.sh" "$BUILD" "$PKG") || fail "build-deb.sh failed"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$ARCH" ] || fail "the package is for $(dpkg-deb -f "$deb" Architecture)"
# Warnings count too: the native package has none either.
lint=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges')
grep -q '^[EW]:' <<<"$lint" && fail "lintian: $lint"

dpkg-deb -x "$deb" "$X" || fail "dpkg-deb -x"
mkdir -p "$WORK/game"
out=$(cd "$WORK/game" && printf 'GAP\n.\nTest BBS\nSysop\n0\n' | "$BIN/tvsetup" 2>&1) || fail "tvsetup: $out"
[ -f "$WORK/game/Char.Dat" ] || fail "tvsetup made no character file"
start 80 25 "$BIN/tvdoor" TALVENOR.cfg /L
wait_for "Please enter your name:"
keys "Test Caller" Enter
wait_for "Hello! New Player! Test Caller"
new_player_to_menu Hero
code=$(quit_and_save)
[ "$code" = 0 ] || fail "tvdoor exit code $code"
grep -q "^Hero" "$WORK/game/Char.Dat" || fail "the call was not saved"
out=$(cd "$WORK/game" && "$BIN/tvmaint" 2>&1) || fail "tvmaint: $out"
grep -q "^Hero" "$WORK/game/Char.Dat" || fail "tvmaint lost the player"
out=$(cd "$WORK/game" && "$BIN/tvreset" 2>&1) || fail "tvreset: $out"
[ -s "$WORK/game/Char.Dat" ] && fail "tvreset left players"
echo "PASS the $ARCH package built, passed lintian and played a call"
