#!/usr/bin/env bash
# Q as a person uses it, on a virtual X display with the file device as the sound output:
# the archive holds a group with a title made with sox, which the program shows in the file
# list at start. A click on the title and Ctrl+Q put it into deck 1's list (Ctrl: deck 1);
# the empty deck loads it by itself, the play button plays it for a while and pauses it,
# and the window is closed. The sound the device wrote must be the title from its first
# sample on, in order (x11/compare_played.py), and deck 1's list kept at the close must
# hold it.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox
. "$here/x11/noise_title.sh" 8
"$probe" group "$XDG_DATA_HOME/tollimar/DATA/" QUEUED "$work/title.wav" || { echo "FAIL: no archive"; exit 1; }

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  sleep 2
  # The file list stands right of the trees under its header: its first row.
  read -r x y w h < <("$probe" rect ExplorerPanel)
  xdotool mousemove --window "$window" $((x + 300)) $((y + 18)) click 1
  sleep 0.5
  chord ctrl q
  # The deck has loaded the title once the program has looked for its cue points.
  for i in $(seq 1 100); do grep -q "title.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 2
  click btnPlay1
  sleep 4
  click btnPlay1
  sleep 1
')
echo "$result"
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; exit 1; }
grep -q "title.wav" "$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST" 2>/dev/null || { echo "FAIL: deck 1's list does not hold the title"; exit 1; }
/usr/bin/python3 "$here/x11/compare_played.py" "$work/title.wav" "$work/out" 3.0 || { echo "FAIL"; exit 1; }
