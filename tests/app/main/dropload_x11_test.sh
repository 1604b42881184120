#!/usr/bin/env bash
# A title dragged from the file list onto deck 1's time read-out, as a person drags it, on
# a virtual X display with the file device as the sound output. The drop lands on the
# read-out's field beside its digits, where no digit shows; the deck loads the title, the
# play button plays it for a while and pauses it, and the window is closed. The sound the
# device wrote must be the title from its first sample on (x11/compare_played.py), and
# deck 1's list kept at the close must hold it.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox
. "$here/x11/noise_title.sh" 8
"$probe" group "$XDG_DATA_HOME/tollimar/DATA/" DROPPED "$work/title.wav" || { echo "FAIL: no archive"; exit 1; }

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  sleep 2
  # The file list stands right of the trees under its header: its first row.
  read -r x y w h < <("$probe" rect ExplorerPanel)
  fx=$((x + 300)) fy=$((y + 18))
  xdotool mousemove --window "$window" $fx $fy click 1
  sleep 0.5
  # The time field begins two pixels left of the first minute digit.
  read -r tx ty tw th < <("$probe" rect imgTimeDragTarget1)
  tx=$((tx + 1)) ty=$((ty + th / 2))
  xdotool mousemove --window "$window" $fx $fy mousedown 1
  sleep 0.2
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$window" $((fx + (tx - fx) * step / 8)) $((fy + (ty - fy) * step / 8))
    sleep 0.1
  done
  xdotool mousemove --window "$window" $tx $ty
  sleep 0.2
  xdotool mouseup 1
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
