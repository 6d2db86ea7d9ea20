#!/usr/bin/env bash
# Sets up, builds and starts the game on the demo level (under a virtual X
# server when there is no display). Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target brasmok >/dev/null
args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  args=(+map demo)
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/brasmok "${args[@]}"
fi
exec bash tools/with-xvfb.sh build/brasmok "${args[@]}"
