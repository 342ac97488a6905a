#!/bin/sh
# Starts the player in a window on the demo game that the build wrote
# (build/release/demo/demo.dat), or on the game given as the argument.
set -eu
cd "$(dirname "$0")/.."
game="${1:-build/release/demo/demo.dat}"
if [ ! -x build/release/src/pelmora ] || [ ! -f "$game" ]; then
  echo "play.sh: build first with ./scripts/build.sh" >&2
  exit 1
fi
exec build/release/src/pelmora "$game"
