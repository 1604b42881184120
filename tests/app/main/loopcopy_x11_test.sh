#!/usr/bin/env bash
# A deck's loop copied onto a sampler pad as a person does it, on a virtual X display with
# the file device as the sound output and a remote unit on a pseudo-terminal
# (x11/remote_unit.py): deck 1 plays white noise made by sox; the unit's loop-in key, a
# second later its loop-out key set and start the loop; the unit's cue-memory key arms the
# store mode and keypad 3 (xdotool) copies the loop onto pad 3. The deck is paused, and the
# unit's keypad-3 key (the same command) fires the pad and, four seconds later, stops it. The pad's file, range and loop switch are read from the settings kept at
# the close; sox cuts that range out of the title, and the device's last stretch of sound
# must be that section from its first sample, over and over (x11/pad_loop.py).
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -R -n -r 44100 -c 2 -b 16 "$work/title.wav" synth 20 whitenoise vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"

# Remote unit 1 on COM1, which names the unit's terminal.
/usr/bin/python3 "$here/x11/remote_unit.py" "$work" >"$work/unit.log" 2>&1 &
unit=$!
trap 'kill $unit 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 1 50); do [ -f "$work/unit.tty" ] && break; sleep 0.1; done
[ -f "$work/unit.tty" ] || { echo "FAIL: the remote unit has no terminal"; cat "$work/unit.log"; exit 1; }
"$probe" set 'Software\Drennic\Serial' COM1 "$(cat "$work/unit.tty")"
"$probe" setint 'Software\Drennic\Tollimar\Remote Control\1' Active 1
"$probe" setint 'Software\Drennic\Tollimar\Remote Control\1' Port 1

# The unit's button rows: deck 1's loop in 13, loop out 14, cue memory 43; keypad 3 is 9.
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  button() { echo "press $1" >"$work/unit.in"; sleep 0.15; echo "release $1" >"$work/unit.in"; }
  for i in $(seq 1 300); do grep -q "title.wav" "$work/program.log" && break; sleep 0.1; done
  for i in $(seq 1 100); do grep -q connected "$work/unit.log" && break; sleep 0.1; done
  # The unit is greeted with a message that goes by itself after 2 s.
  sleep 3
  click btnPlay1
  sleep 1.5
  button 13
  sleep 1
  button 14
  sleep 2
  button 43
  sleep 0.5
  key KP_3
  sleep 1.5
  click btnPlay1
  sleep 1
  # xdotool types keypad 3 with Num Lock pressed around it and may let it go as Page Down:
  # the unit'"'"'s keypad-3 release lets go of a key left held that way.
  echo "release 9" >"$work/unit.in"
  sleep 0.3
  button 9
  sleep 4
  button 9
  sleep 0.5
')
echo "$result"
echo quit >"$work/unit.in"
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; exit 1; }
grep -q connected "$work/unit.log" || { echo "FAIL: the program never found the remote unit"; cat "$work/unit.log"; exit 1; }
pad() { "$probe" get 'Software\Drennic\TOLLIMAR\Sampler' "$1"; }
file=$(pad File3) start=$(pad StartPos3) end=$(pad EndPos3) loop=$(pad Loop3)
echo "pad 3: $file $start..$end ms, loop $loop"
[ "$file" = "$work/title.wav" ] || { echo "FAIL: pad 3 does not hold the deck's title"; exit 1; }
[ "$loop" = 1 ] || { echo "FAIL: pad 3 does not loop"; exit 1; }
length=$((end - start))
[ "$start" -gt 1000 ] && [ "$length" -gt 500 ] && [ "$length" -lt 2000 ] ||
  { echo "FAIL: the loop the keys set is not where and how long they set it"; exit 1; }
sox "$work/title.wav" "$work/section.wav" trim "$(printf '%d.%03d' $((start / 1000)) $((start % 1000)))" \
  "$(printf '%d.%03d' $((length / 1000)) $((length % 1000)))" || { echo "FAIL: sox"; exit 1; }
/usr/bin/python3 "$here/x11/pad_loop.py" "$work/section.wav" "$work/out" 2 || { echo "FAIL"; exit 1; }
