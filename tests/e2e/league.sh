#!/usr/bin/env bash
# A league round over real binkd sessions on loopback: a hub and two boards,
# each with its own game directory and mailer directories.
set -u
BIN=$(cd "${1:?bin directory}" && pwd)
exec /usr/bin/python3 "$(dirname "$0")/league.py" "$BIN"
