#!/usr/bin/env bash
# The sampler as a person uses it, on a virtual X display with the file device as the sound
# output: pad 1 holds a tone that sox wrote in its default form (32-bit, mono, 48 kHz), deck 1
# plays another tone, keypad 1 fires the pad while the deck plays. The device's file must
# hold the pad's tone once, for its length, mixed over the deck's tone, which goes on
# around it; the program reports no failure on the way (x11/pad_played.py).
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -n -r 44100 -c 2 -b 16 "$work/deck.wav" synth 12 sine 300 vol 0.5 2>/dev/null
sox -n "$work/pad.wav" synth 1 sine 1000 vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
"$probe" set 'Software\Drennic\TOLLIMAR\Sampler' File1 "$work/pad.wav"
printf '%s\r\n' "$work/deck.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "deck.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  click btnPlay1
  sleep 2
  key KP_1
  sleep 2.5
  click btnPlay1
  sleep 0.5
')
echo "$result"
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; exit 1; }
if grep -E "Sampler (open|start|load) failed|Unable to start" "$work/program.log"; then
  echo "FAIL: the pad did not start"
  exit 1
fi
/usr/bin/python3 "$here/x11/pad_played.py" "$work/out" 300 1000 1.0 || { echo "FAIL"; exit 1; }
