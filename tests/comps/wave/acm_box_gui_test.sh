#!/usr/bin/env bash
# The format chooser's information box as a real message box: under xvfb-run Qt shows it,
# a window lister finds it by its caption, a key press chooses OK, and the program goes
# on and ends well.
set -uo pipefail
probe=$1
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done
unset QT_QPA_PLATFORM
export MM_PRESENTATION=qt
result=$(xvfb-run -a bash -c '
  out=$(mktemp)
  "$0" > "$out" 2>/dev/null &
  pid=$!
  found=no
  for i in $(seq 1 600); do
    win=$(xdotool search --name "^Error$" 2>/dev/null | head -1)
    if [ -n "$win" ]; then found=yes; break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ "$found" = yes ] && { sleep 0.5; xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key Return 2>/dev/null; }
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid
  code=$?
  echo "$found $code $(cat "$out")"
  rm -f "$out"
' "$probe")
echo "box found, exit code, output: $result"
[ "$result" = "yes 0 closed" ] || { echo "FAIL"; exit 1; }
