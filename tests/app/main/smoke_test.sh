#!/usr/bin/env bash
# The smoke run of the mixing program: under xvfb-run its main window appears (a window
# lister finds it by its title) and the program ends with exit code 0; without a display
# it says why in one line and ends with a non-zero exit code.
set -uo pipefail
program=$1
for tool in xvfb-run xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done
unset QT_QPA_PLATFORM MM_PRESENTATION

# No display at all.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --smoke 2>&1)
code=$?
if [ "$code" -eq 0 ] || [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || [ -z "$out" ]; then
  echo "FAIL: without a display: exit code $code, output:"
  printf '%s\n' "$out"
  exit 1
fi
echo "without a display: exit code $code: $out"

# On a virtual display: the window is there while the program runs, and it ends well.
result=$(MM_SMOKE_MS=4000 xvfb-run -a bash -c '
  "$0" --smoke >/dev/null 2>&1 &
  pid=$!
  found=no
  # Look while the program runs (a loaded machine may take seconds to start it).
  for i in $(seq 1 600); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"Tollimar\""; then found=yes; break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  wait $pid
  echo "$found $?"
' "$program")
echo "on a virtual display: window found, exit code: $result"
[ "$result" = "yes 0" ] || { echo "FAIL"; exit 1; }
