#!/usr/bin/env bash
# The player as a person starts it, on a virtual X display with the Qt presentation: its
# window appears, a second start with another file hands it over and ends with exit code
# 0 leaving one player window, Enter is typed into it with xdotool, and closing the window
# with its close button ends the program with exit code 0. Before that, the window with its
# first title loaded, grabbed from the display, is the picture the headless presentation
# gives (the golden picture named by the second argument). Then, with a window manager on
# the display, the minimise button makes the window an icon and activating it brings it
# back, twice; minimised by the desktop, a start without files brings it back.
set -uo pipefail
program=$1
golden=$2
desktop=$(cd "$(dirname "$0")/../app" && pwd)/x11_desktop.sh
. "$(dirname "${BASH_SOURCE[0]}")/../x11_preamble.sh" program Xvfb xwininfo xprop xdotool sox import compare openbox
sox -R -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 1 sine 440 vol 0.5 2>/dev/null
sox -R -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 1 sine 880 2>/dev/null

result=$("$(dirname "${BASH_SOURCE[0]}")/../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  program=$0 work=$1 golden=$2
  . "$3"
  "$program" "$work/a.wav" >/dev/null 2>&1 &
  pid=$!
  window=
  for i in $(seq 1 600); do
    window=$(xdotool search --name "^Korvana Player$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window"; exit 0; }
  # Loaded and its read-outs settled (within 5 s): the picture on the display.
  for i in $(seq 1 20); do
    sleep 0.25
    import -window "$window" "$work/shown.png" 2>/dev/null
    differing=$(compare -metric AE "$work/shown.png" "$golden" null: 2>&1)
    [ "$differing" = 0 ] && break
  done
  timeout 20 "$program" "$work/b.wav" >/dev/null 2>&1
  second=$?
  windows=$(xdotool search --name "^Korvana Player$" 2>/dev/null | wc -l)
  xdotool windowfocus --sync "$window" key Return 2>/dev/null
  sleep 1
  start_window_manager || { kill $pid; echo "no window manager"; exit 0; }
  # The window manager takes the window over (it frames it anew) before a click can reach it.
  await_window_state "$window" Normal >/dev/null
  sleep 0.5
  states=
  for round in 1 2; do
    state=$(act_until_state "$window" Iconic xdotool mousemove --window "$window" 296 8 click 1)
    states="$states $state/$(map_state "$window")"
    timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null
    states="$states $(await_window_state "$window" Normal)/$(map_state "$window")"
  done
  xdotool windowminimize --sync "$window" 2>/dev/null
  states="$states $(await_window_state "$window" Iconic)/$(map_state "$window")"
  sleep 0.5
  timeout 20 "$program" >/dev/null 2>&1
  states="$states $(await_window_state "$window" Normal)/$(map_state "$window")"
  # The close button at the right end of the title bar.
  xdotool mousemove --window "$window" 310 8 click 1 2>/dev/null
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { kill $pid; echo "still running"; exit 0; }
  wait $pid
  echo "second $second windows $windows end $? differing $differing"
  echo "states$states"
' "$program" "$work" "$golden" "$desktop")
echo "$result"
[ "$(head -1 <<<"$result")" = "second 0 windows 1 end 0 differing 0" ] || { echo "FAIL"; exit 1; }
shown=Normal/IsViewable icon=Iconic/IsUnMapped
[ "$(tail -1 <<<"$result")" = "states $icon $shown $icon $shown $icon $shown" ] ||
  { echo "FAIL: minimise and restore"; exit 1; }
