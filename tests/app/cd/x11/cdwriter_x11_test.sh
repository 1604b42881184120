#!/usr/bin/env bash
# The recorder's dialogs on a real X server, answered as a person does: under xvfb-run the
# helper starts a new writer list and records two WAVE files on the simulated recorder;
# xdotool chooses the audio disc in the format dialog with the mouse, types the disc's
# artist and title into the CD-Text dialog and clicks OK, continues past the statistics,
# and closes the closing box with Return. The helper's report must show the audio mode, a
# recorded sheet with both tracks and the typed texts, the success text and no cue file.
#   cdwriter_x11_test.sh <helper>
set -uo pipefail
helper=${1:?usage: $0 <helper>}
for tool in xvfb-run xdotool sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup installs it)"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset MM_PRESENTATION
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  helper=$0 dir=$1
  "$helper" "$dir/run" "$dir/ready" >"$dir/out" 2>"$dir/log" &
  pid=$!
  # The id of the visible window of that exact name, once it shows (empty after 30 s).
  window() {
    local id
    for i in $(seq 1 300); do
      id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
      [ -n "$id" ] && { sleep 0.3; echo "$id"; return; }
      kill -0 $pid 2>/dev/null || return
      sleep 0.1
    done
  }
  # A click at a point of the window (its client coordinates).
  click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }
  step() {
    [ -n "$1" ] && return 0
    echo "FAIL: no window \"$2\""; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
  }
  id=$(window "Format Selection"); step "$id" "Format Selection"
  click "$id" 186 126   # the audio disc
  click "$id" 102 158   # OK
  id=$(window "CD-Text Recording Information"); step "$id" "CD-Text Recording Information"
  click "$id" 60 36
  xdotool type --delay 20 "The Artist"
  click "$id" 60 82
  xdotool type --delay 20 "The Album"
  click "$id" 159 110   # OK
  id=$(window "Recording Information"); step "$id" "Recording Information"
  click "$id" 177 150   # Continue
  id=$(window "Korvana"); step "$id" "the closing box"
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key Return
  for i in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null
  wait $pid
  status=$?
  cat "$dir/out"
  [ $status -eq 0 ] || { echo "FAIL: the helper ended with $status"; cat "$dir/log"; exit 1; }
' "$helper" "$dir" | tee "$dir/report"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
status=0
expect() {
  grep -qF -- "$1" "$dir/report" || { echo "FAIL: the report lacks: $1"; status=1; }
}
expect "mode 1"
expect "image   TRACK 01 AUDIO"
expect "image   TRACK 02 AUDIO"
expect "The Artist"
expect "The Album"
expect "result Process completed without any errors."
expect "cue gone"
exit $status
