#!/usr/bin/env bash
# The CD panel on a real X server, worked as a person does (the helper's scenes):
#   writer  xdotool chooses the audio disc in the format dialog with the mouse, types the
#           disc's artist and title into the CD-Text dialog and clicks OK, continues past
#           the statistics, and closes the closing box with Return. The helper's report
#           must show the audio mode, a recorded sheet with both tracks and the typed
#           texts, the success text and no cue file left.
#   ripper  a click picks the first track, a click on the copy button starts the rip, a
#           click on the copy dialog's Cancel stops it, and a click on OK of the
#           "Process terminated by user!" box ends the dialog. The report must show text
#           6006, the older file of the track's name unchanged and no other file in the
#           ripper folder.
#   cdpanel_x11_test.sh <helper> writer|ripper
set -uo pipefail
helper=${1:?usage: $0 <helper> writer|ripper}
scene=${2:?usage: $0 <helper> writer|ripper}
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" helper Xvfb xdotool sox
"$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  helper=$0 dir=$1 scene=$2
  "$helper" "$scene" "$dir/run" "$dir/ready" >"$dir/out" 2>"$dir/log" &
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
  # A skinned box has no caption: the program'"'"'s window that shows under the program'"'"'s own
  # name (which xdotool'"'"'s name search does not match), once it shows.
  untitled() {
    for i in $(seq 1 300); do
      for w in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { sleep 0.3; echo "$w"; return; }
      done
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
  if [ "$scene" = writer ]; then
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
  else
    for i in $(seq 1 300); do
      [ -e "$dir/ready" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    id=$(window "CDPanel"); step "$id" "CDPanel"
    click "$id" 50 50     # the first track
    click "$id" 365 12    # the copy button
    id=$(window "Copying Data"); step "$id" "Copying Data"
    sleep 1.5
    click "$id" 210 277   # Cancel
    box=$(untitled tollimar); step "$box" "the box of the cancelled run"
    click "$box" 150 78   # its OK, which ends the dialog
  fi
  for i in $(seq 1 300); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null
  wait $pid
  status=$?
  cat "$dir/out"
  [ $status -eq 0 ] || { echo "FAIL: the helper ended with $status"; cat "$dir/log"; exit 1; }
' "$helper" "$dir" "$scene" | tee "$dir/report"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
status=0
expect() {
  grep -qF -- "$1" "$dir/report" || { echo "FAIL: the report lacks: $1"; status=1; }
}
if [ "$scene" = writer ]; then
  expect "mode 1"
  expect "image   TRACK 01 AUDIO"
  expect "image   TRACK 02 AUDIO"
  expect "PERFORMER \"The Artist\""
  expect "TITLE \"The Album\""
  expect "result Process completed without any errors."
  expect "cue gone"
else
  expect "outcome 6006"
  expect "older an older rip"
  expect "files AC DC - ALPHA.WAV;"
fi
exit $status
