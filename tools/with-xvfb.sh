#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own (24-bit
# screen). Xvfb picks a free display number itself (-displayfd), so several
# of these can start at the same time without racing for one.
# -noreset: an X server resets when its last client leaves and drops whoever
# connects during the reset, and SDL closes a probe connection right before
# it opens its real one.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
fifo="$(mktemp -u /tmp/with-xvfb.XXXXXX)"
mkfifo "$fifo"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
display=""
read -r -t 30 display <"$fifo" || true
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
status=0
"$@" || status=$?
exit $status
