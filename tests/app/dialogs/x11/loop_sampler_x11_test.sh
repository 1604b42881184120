#!/usr/bin/env bash
# The loop sampler window on a real X server: under xvfb-run the helper shows it (Qt on
# X11) and starts a recording; xdotool presses Esc in the window; the window hides and
# the recording goes on (the helper's exit status).
#   loop_sampler_x11_test.sh <helper>
set -uo pipefail
helper=${1:?usage: $0 <helper>}
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" helper Xvfb xdotool
"$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 640x480x24" bash -c '
  helper=$0 dir=$1
  "$helper" "$dir/ready" >"$dir/log" 2>&1 &
  pid=$!
  for i in $(seq 1 600); do
    [ -e "$dir/ready" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  id=
  for i in $(seq 1 100); do
    [ -e "$dir/ready" ] || break
    id=$(xdotool search --onlyvisible --name "^LoopSampler$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ ! -e "$dir/ready" ] || [ -z "$id" ]; then
    echo "FAIL: no window"; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
  fi
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
  xdotool key --window "$id" Escape
  xdotool key Escape
  for i in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null
  wait $pid
  status=$?
  cat "$dir/log"
  exit $status
' "$helper" "$dir"
