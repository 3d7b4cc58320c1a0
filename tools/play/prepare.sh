#!/bin/sh
# Prepares a play directory for a local game: a configuration file, an
# empty character file (kept when it exists) and the instructions.
set -e
dir=${1:-play}
here=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$dir"
cd "$dir"
if [ ! -f TALVENOR.cfg ]; then
  printf 'GAP\r\n.\r\nLocal Play\r\nSysop\r\n0\r\n' > TALVENOR.cfg
fi
if ! ls | grep -qi '^char\.dat$'; then
  : > Char.Dat
fi
cp "$here/instruct.doc" instruct.doc
