#!/usr/bin/env bash
# The player's nine transport buttons and three title-bar buttons clicked with xdotool in
# the real program on a virtual X display, with the file device as its sound output. The
# list holds a sweep (the pitch heard names the place in it) and a steady tone; what the
# device wrote shows each click's effect (x11/played_places.py): play starts the sweep
# from its start, play again pauses and then goes on from there, next track plays the
# tone, previous track (within two seconds) the sweep from its start again, cue stops and
# cue-play goes on from the place, a held seek button steps forward or back without a
# break. The time button shows the remaining label and back, the pitch button lights the
# pitch lamp, the system button leaves the window as it is, the minimise button makes the
# window an icon and the close button ends the program with exit code 0.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
desktop=$here/../app/x11_desktop.sh
. "$here/../x11_preamble.sh" program Xvfb xdotool xwininfo xprop sox import convert openbox
mkdir -p "$work/out"
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
# 400 Hz a second from 1000 Hz; the tone lies above the sweep's end.
sox -R -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 12 sine 1000:5800 vol 0.5 2>/dev/null
sox -R -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 12 sine 7000 vol 0.5 2>/dev/null
# Each phase with its length in seconds; played_places.py checks them in this order.
phases="play:1.5 pause:1.5 resume:1.5 next:1 previous:1.5 cue:1.5 cueplay:1.5 seekforward:3.5 replay:1.5
  seekbackward:3.5 replay-2:1.5"

result=$("$here/../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  program=$0 work=$1 layout=$2
  . "$3"
  "$program" "$work/a.wav" "$work/b.wav" >/dev/null 2>&1 &
  pid=$!
  window=
  for i in $(seq 1 600); do
    window=$(xdotool search --name "^Korvana Player$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window"; exit 0; }
  start_window_manager || { kill $pid; echo "no window manager"; exit 0; }
  await_window_state "$window" Normal >/dev/null
  sleep 1
  # A control'"'"'s middle in the window, from the window'"'"'s layout table.
  at() {
    grep "\"$1\"," "$layout" | sed -E "s/.*\"$1\", *([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3 \4/" |
      { read -r x y w h; echo $((x + w / 2)) $((y + h / 2)); }
  }
  to() { echo mousemove --window "$window" $(at "$1"); }
  # The sound part in one xdotool run, so that its pauses are kept to the tenth.
  xdotool $(to btnPlay1) click 1 sleep 1.5 click 1 sleep 1.5 click 1 sleep 1.5 \
    $(to btnTrackForward1) click 1 sleep 1 $(to btnTrackBackward1) click 1 sleep 1.5 \
    $(to btnCue1) click 1 sleep 1.5 $(to btnCuePlay1) click 1 sleep 1.5 \
    $(to btnSeekForward1) mousedown 1 sleep 2.5 mouseup 1 sleep 1 $(to btnPlay1) click 1 sleep 1.5 \
    $(to btnSeekBackward1) mousedown 1 sleep 2.5 mouseup 1 sleep 1 $(to btnPlay1) click 1 sleep 1.5
  # A piece of the window as the display shows it.
  shot() { import -window "$window" "$work/shot.png" 2>/dev/null; convert "$work/shot.png" -crop "$1" -format "%#" info:; }
  pixel() { import -window "$window" "$work/shot.png" 2>/dev/null; convert "$work/shot.png" -crop "1x1+$1+$2" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:; }
  label=$(grep "\"imgElapsed1\"," "$layout" | sed -E "s/.*\"imgElapsed1\", *([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+).*/\3x\4+\1+\2/")
  elapsed=$(shot $label)
  xdotool $(to btnTime1) click 1; sleep 0.5; remaining=$(shot $label)
  xdotool $(to btnTime1) click 1; sleep 0.5; back=$(shot $label)
  [ "$elapsed" != "$remaining" ] && [ "$elapsed" = "$back" ] && echo "time ok" || echo "time FAIL"
  lamp=$(pixel $(at ledPitch1))
  xdotool $(to btnPitch1) click 1; sleep 0.5
  echo "pitch lamp $lamp to $(pixel $(at ledPitch1))"
  place() { xwininfo -id "$window" | grep -E "Absolute|Width|Height" | tr -d " \n"; }
  before=$(place)
  xdotool $(to btnSystem) click 1; sleep 0.5
  [ "$(place)" = "$before" ] && kill -0 $pid 2>/dev/null && echo "system $(window_state "$window")"
  state=$(act_until_state "$window" Iconic xdotool $(to btnMinimize) click 1)
  echo "minimise $state/$(map_state "$window")"
  timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null
  await_window_state "$window" Normal >/dev/null
  sleep 0.5
  xdotool $(to btnClose) click 1
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { kill $pid; echo "still running"; exit 0; }
  wait $pid
  echo "close $?"
' "$program" "$work" "$here/../../app/layouts/PlayerLayout.cpp" "$desktop")
echo "$result"
played=$(/usr/bin/python3 "$here/x11/played_places.py" "$work/out" 1000 400 7000 "$phases")
echo "$played"
expected="time ok
pitch lamp 40,30,20 to 60,255,80
system Normal
minimise Iconic/IsUnMapped
close 0"
[ "$result" = "$expected" ] || { echo "FAIL: the window's buttons"; exit 1; }
! grep -q FAIL <<<"$played" || { echo "FAIL: the sound"; exit 1; }
