#!/usr/bin/env bash
# Runs a program under xvfb-run with the Qt presentation, waits for a window whose name
# matches a pattern, gives it the focus and sends it xdotool commands (each argument
# after the pattern is one command line, e.g. "key Return" or "type 1"), then waits
# for the program to end. Prints "<found> <exit code> <program's output>"; exits 77
# when xvfb-run or xdotool is missing.
# Usage: answer_window.sh <program> <window name pattern> <xdotool command>...
set -uo pipefail
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done
unset QT_QPA_PLATFORM
export MM_PRESENTATION=qt
exec "$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" bash -c '
  program=$1 pattern=$2
  shift 2
  out=$(mktemp)
  "$program" > "$out" 2>/dev/null &
  pid=$!
  found=no
  for i in $(seq 1 600); do
    win=$(xdotool search --name "$pattern" 2>/dev/null | head -1)
    if [ -n "$win" ]; then found=yes; break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [ "$found" = yes ]; then
    sleep 0.5
    xdotool windowfocus --sync "$win" 2>/dev/null
    for command in "$@"; do
      xdotool $command 2>/dev/null
      sleep 0.3
    done
  fi
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid
  code=$?
  echo "$found $code $(cat "$out")"
  rm -f "$out"
' answer "$@"
