#!/usr/bin/env bash
# Runs the mixing program on the current X display and drives its window with the steps
# given as a script, then closes the window with its close button, answering the
# program's question Yes.
#   window_session.sh <program> <window_probe> <work folder> <steps>
# The steps may use:
#   click <component> [button]   a click in the middle of the component
#   key <keys...>                keys typed into the window (xdotool's names)
#   size                         the window's size, as "<width>x<height>"
#   chord <modifier> <key>       the key typed with the modifier held down
#   act_until <grab> <check> <action...>
#                                the action (a key or a click that switches something), then
#                                the window grabbed as $work/grabs/<grab>.ppm until it shows
#                                the check (session_probe.py picture's form)
#   $window                      the window's id
# and the desktop's helpers of ../../x11_desktop.sh (a window manager, the window's state).
# Prints "end <exit code>" last.
set -uo pipefail
program=$1 probe=$2 work=$3 steps=$4
. "$(cd "$(dirname "$0")/../.." && pwd)/x11_desktop.sh"
session_probe=$(cd "$(dirname "$0")" && pwd)/session_probe.py
"$program" >"$work/program.log" 2>&1 &
pid=$!
window=
for i in $(seq 1 600); do
  window=$(xdotool search --name "^Korvana 4.8$" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window"
  kill $pid 2>/dev/null
  wait $pid
  echo "exit code $?; the program's output:"
  tail -n 20 "$work/program.log"
  echo "end without a window"
  exit 0
fi
click() {
  local x y w h
  read -r x y w h < <("$probe" rect "$1") || { echo "no component $1"; return 1; }
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click "${2:-1}"
}
key() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --window "$window" "$@"; }
# The modifier is held as a hand holds it: the program reads the modifier keys as they are
# when it handles the key, and a chord typed in one go may be all released by then on a busy
# machine.
chord() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool keydown "$1"
  sleep 0.3
  xdotool key "$2"
  sleep 1
  xdotool keyup "$1"
}
# An action lost on a loaded machine is done again, three times at most, but only once 5 s
# have not shown it: a switch whose picture is merely slow is not switched back.
act_until() {
  local grab=$work/grabs/$1.ppm check=$2 try i
  shift 2
  for try in 1 2 3; do
    "$@"
    for i in $(seq 1 10); do
      sleep 0.5
      import -depth 8 -window "$window" "$grab"
      /usr/bin/python3 "$session_probe" picture "$grab" "$check" >/dev/null && return 0
    done
  done
  echo "not seen after $* three times: $check"
  return 1
}
size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
eval "$steps"
click btnClose
answer_question $pid Return || echo "no close question"
for i in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  echo "still running after the close button"
  kill $pid
  wait $pid
  echo "end killed"
  exit 0
fi
wait $pid
echo "end $?"
