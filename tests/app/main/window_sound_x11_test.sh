#!/usr/bin/env bash
# The mixing program as a person uses it, on a virtual X display with the Qt presentation
# and the file device as its sound output: deck 1's list holds a title made with sox (the
# list the program kept from its last run), the deck loads it by itself, the play button is
# clicked with xdotool, the title plays for a while, the play button is clicked again (pause)
# and the window is closed with its close button. The sound the device wrote must be the
# title from its first sample on and then the title in order, nothing left out and nothing
# played twice (x11/compare_played.py).
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
# Noise: every 50 ms of it differs from every other, so the place it was played from
# can be told.
sox -R -n -r 44100 -c 2 -b 16 "$work/title.wav" synth 8 whitenoise vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  # The deck has loaded the title once the program has looked for its cue points.
  for i in $(seq 1 300); do grep -q "title.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  click btnPlay1
  sleep 4
  click btnPlay1
  sleep 1
')
echo "$result"
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; exit 1; }
/usr/bin/python3 "$here/x11/compare_played.py" "$work/title.wav" "$work/out" 3.0 || { echo "FAIL"; exit 1; }
