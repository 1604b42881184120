#!/usr/bin/env bash
# The time read-out of a playing deck on the real window from fresh settings: it stays lit
# and blinks (dark, then lit again) only in the last ten seconds of the title, as "Blink
# before done" (on by default) has it. Deck 1 plays a 14-second tone; the read-out is
# grabbed again and again, each grab with the seconds since the play button's click.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo sox import convert
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out" "$work/grabs"
: >"$work/grabs.txt"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -n -r 44100 -c 2 -b 16 "$work/title.wav" synth 14 sine 440 vol 0.4 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
read -r tx ty tw th < <("$probe" rect imgTimeDragTarget1)
export TIME_RECT="${tw}x${th}+${tx}+${ty}"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "title.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  start=$(date +%s.%N)
  click btnPlay1
  n=0
  grab() {  # a picture of the read-out, listed with the seconds since the start
    import -window "$window" -crop "$TIME_RECT" +repage "$work/grabs/$n.png"
    echo "$1 $(echo "$(date +%s.%N) - $start" | bc) $work/grabs/$n.png" >>"$work/grabs.txt"
    n=$((n + 1))
  }
  while [ "$(echo "$(date +%s.%N) - $start < 3" | bc)" = 1 ]; do grab early; sleep 0.2; done
  while [ "$(echo "$(date +%s.%N) - $start < 5" | bc)" = 1 ]; do sleep 0.1; done
  # Grabbed up to the last half second, a pause of 0.1 to 0.4 s between grabs: the digits
  # blink at one second, about what a grab took on a loaded machine, and grabs a fixed time
  # apart then met them dark every time.
  while [ "$(echo "$(date +%s.%N) - $start < 13.5" | bc)" = 1 ]; do grab end; sleep 0.$((RANDOM % 4 + 1)); done
')
echo "$result"
# Lit: the green pixels of the digits, counted once the grabbing is over.
while read -r what at file; do
  echo "$what $at $(convert "$file" -fx "(g>0.6&&r<0.5)?1:0" -format "%[fx:int(mean*w*h+0.5)]" info:)"
done <"$work/grabs.txt" >"$work/counts.txt"
cat "$work/counts.txt"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
# Before the last ten seconds every grab shows the digits (a grab a loaded machine made
# later is not counted); in them some grabs are dark and some lit.
early_dark=$(awk '$1 == "early" && $2 < 3.5 && $3 < 100' "$work/counts.txt" | wc -l)
early=$(awk '$1 == "early" && $2 < 3.5' "$work/counts.txt" | wc -l)
late_dark=$(awk '$1 == "end" && $2 < 13.5 && $3 < 100' "$work/counts.txt" | wc -l)
late_lit=$(awk '$1 == "end" && $2 < 13.5 && $3 >= 100' "$work/counts.txt" | wc -l)
echo "before the last ten seconds: $early_dark of $early grabs dark; in them: $late_dark dark, $late_lit lit"
[ "$early" -ge 2 ] && [ "$early_dark" = 0 ] || { echo "FAIL: the read-out went dark before the title's last ten seconds"; fail=1; }
[ "$late_dark" -ge 1 ] && [ "$late_lit" -ge 1 ] || { echo "FAIL: the read-out does not blink in the last ten seconds"; fail=1; }
[ $fail = 0 ] || { cat "$work/program.log"; exit 1; }
echo PASS
