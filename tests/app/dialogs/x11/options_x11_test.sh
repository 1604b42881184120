#!/usr/bin/env bash
# The options dialog on a real X server: Qt shows it under xvfb-run, a window lister
# finds it by its caption, a digit typed into the HTTP port field and Enter (OK) store
# the changed port.
set -uo pipefail
show=$1
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done
unset QT_QPA_PLATFORM
export MM_PRESENTATION=qt
MM_REGISTRY_DIR=$(mktemp -d)
export MM_REGISTRY_DIR
trap 'rm -rf "$MM_REGISTRY_DIR"' EXIT
result=$(xvfb-run -a bash -c '
  out=$(mktemp)
  "$0" > "$out" 2>/dev/null &
  pid=$!
  found=no
  for i in $(seq 1 600); do
    win=$(xdotool search --name "Options$" 2>/dev/null | head -1)
    if [ -n "$win" ]; then found=yes; break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [ "$found" = yes ]; then
    sleep 0.5
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool type --delay 50 "1" 2>/dev/null
    sleep 0.3
    xdotool key Return 2>/dev/null
  fi
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid
  code=$?
  echo "$found $code $(cat "$out")"
  rm -f "$out"
' "$show")
echo "dialog found, exit code, output: $result"
case "$result" in
  "yes 0 ok 801" | "yes 0 ok 180") exit 0 ;;
  *) echo "FAIL"; exit 1 ;;
esac
