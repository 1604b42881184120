#!/usr/bin/env bash
# The player started on a FIFO named like an MP3 (a title that is no file): its window
# appears and answers, and a second start hands it a real title, which it plays.
set -uo pipefail
program=$1
. "$(dirname "${BASH_SOURCE[0]}")/../x11_preamble.sh" program Xvfb xdotool sox
mkfifo "$work/title.mp3"
sox -R -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 1 sine 440 vol 0.5 2>/dev/null

result=$("$(dirname "${BASH_SOURCE[0]}")/../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  program=$0 work=$1
  "$program" "$work/title.mp3" >/dev/null 2>&1 &
  pid=$!
  window=
  for i in $(seq 1 300); do
    window=$(xdotool search --name "^Korvana Player$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { kill $pid 2>/dev/null; echo "no window"; exit 0; }
  timeout 20 "$program" "$work/a.wav" >/dev/null 2>&1
  second=$?
  kill -0 $pid 2>/dev/null || { echo "ended"; exit 0; }
  kill $pid
  echo "window second $second"
' "$program" "$work")
echo "$result"
[ "$result" = "window second 0" ] || { echo "FAIL"; exit 1; }
