#!/usr/bin/env bash
# The mixing program as a person uses its lists, on a virtual X display with the Qt
# presentation, driven with xdotool: a click on deck 1's list and Insert open the skinned
# open dialog; two titles made with sox are typed into it and taken with Enter; a double
# click on the second line loads it into deck 1 ("DblClickLoad" on), which marks that line
# in the deck's colour and no other; the first line dragged onto deck 2's time digits
# joins deck 2's list. Closed by SIGTERM, the program keeps the lists. In a third run the
# buttons under deck 1's list save it through the save dialog, then Select All and
# Remove empty that list.
set -uo pipefail
program=$1 probe=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xwininfo xdotool sox import convert
# A failure shows what the program wrote to its error output in its starts.
fail() {
  echo "FAIL${1:+: $1}"
  if [ -s "$work/program.err" ]; then
    echo "the program's error output:"
    tail -n 40 "$work/program.err"
  fi
  exit 1
}
mkdir -p "$work/music"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -R -n -r 44100 -c 2 -b 16 "$work/music/first.wav" synth 3 sine 440 2>/dev/null
sox -R -n -r 44100 -c 2 -b 16 "$work/music/second.wav" synth 4 sine 660 2>/dev/null

# A first start and end writes the settings; then double clicks load into the deck.
"$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  "$0" >/dev/null 2>>"$1/program.err" &
  pid=$!
  for i in $(seq 1 600); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Korvana 4.8\"" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid; wait $pid' "$program" "$work"
/usr/bin/python3 - "$MM_REGISTRY_DIR/hkcu.db" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
changed = db.execute("UPDATE vals SET data = ? WHERE fold = 'dblclickload'", (b"1\x00",)).rowcount
db.commit()
sys.exit(0 if changed == 1 else 1)
EOF
[ $? -eq 0 ] || fail "the first run wrote no DblClickLoad setting"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  program=$0 work=$1
  "$program" >/dev/null 2>>"$work/program.err" &
  pid=$!
  window=
  for i in $(seq 1 600); do
    window=$(xdotool search --name "^Korvana 4.8$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    kill -0 $pid 2>/dev/null && { echo "no window"; kill $pid; exit 0; }
    wait $pid
    echo "no window: the program ended with $?"
    exit 0
  fi
  sleep 1
  # Deck 1 list: the header from y 222, the rows 12 high from y 233.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 100 300 click 1
  sleep 0.5
  xdotool key Insert
  dialog=
  for i in $(seq 1 100); do
    dialog=$(xwininfo -root -tree | awk "/\"tollimar\": \\(/ && !/ 1x1\\+/ {print \$1; exit}")
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || { echo "no open dialog"; kill $pid; exit 0; }
  sleep 1
  # The file name field, then the two titles quoted, and Enter.
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool mousemove --window "$dialog" 300 375 click 1
  sleep 0.3
  xdotool type --delay 10 "\"$work/music/first.wav\" \"$work/music/second.wav\""
  xdotool key Return
  # The dialog goes once it took the names.
  for i in $(seq 1 100); do
    xwininfo -id "$dialog" >/dev/null 2>&1 || break
    xwininfo -id "$dialog" 2>/dev/null | grep -q "IsViewable" || break
    sleep 0.1
  done
  sleep 1
  # The deck mark is red (the default skin), each row checked for it.
  red() { import -window "$window" -crop 336x12+0+$1 png:- | convert png:- txt:- | grep -ci "#FF0000"; }
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 60 251 click --repeat 2 --delay 60 1
  r1=0
  for i in $(seq 1 50); do
    r1=$(red 245)
    [ "$r1" -gt 0 ] && break
    sleep 0.2
  done
  r0=$(red 233)
  # The first line dragged onto the time digits of deck 2 loads it there.
  xdotool mousemove --window "$window" 60 239 mousedown 1
  sleep 0.2
  for point in "66 241" "80 230" "300 150" "600 70" "650 54" "655 54"; do
    xdotool mousemove --window "$window" $point
    sleep 0.15
  done
  xdotool mouseup 1
  sleep 1
  kill $pid; wait $pid
  code=$?
  echo "rows $([ "$r0" -eq 0 ] && echo plain || echo marked) $([ "$r1" -gt 0 ] && echo marked || echo plain) end $code"
' "$program" "$work")
echo "second start: $result"
list=$(find "$XDG_DATA_HOME" -name PLAYERA.LST | head -1)
kept=no
if [ -n "$list" ] && grep -q "first.wav" "$list" && grep -q "second.wav" "$list"; then kept=yes; fi
echo "deck 1 list kept: $kept"
# The dragged line joined deck 2's list.
list2=$(find "$XDG_DATA_HOME" -name PLAYERB.LST | head -1)
dropped=no
if [ -n "$list2" ] && grep -q "first.wav" "$list2"; then dropped=yes; fi
echo "dropped on deck 2: $dropped"
[ "$result $kept $dropped" = "rows plain marked end 0 yes yes" ] || fail

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  work=$1
  "$0" >/dev/null 2>>"$work/program.err" &
  pid=$!
  window=
  for i in $(seq 1 600); do
    window=$(xdotool search --name "^Korvana 4.8$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    kill -0 $pid 2>/dev/null && { echo "no window"; kill $pid; exit 0; }
    wait $pid
    echo "no window: the program ended with $?"
    exit 0
  fi
  sleep 1
  # The row under deck 1 list from y 314: Save at x 64, Remove at x 124, Select All at
  # x 154, 28 wide. Save writes the list through the save dialog.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 78 322 click 1
  dialog=
  for i in $(seq 1 100); do
    dialog=$(xwininfo -root -tree | awk "/\"Save\": \\(\"tollimar\"/ {print \$1; exit}")
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || { echo "no save dialog"; kill $pid; exit 0; }
  sleep 1
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool mousemove --window "$dialog" 300 375 click 1
  sleep 0.3
  xdotool type --delay 10 "$work/saved.m3u"
  xdotool key Return
  for i in $(seq 1 100); do
    xwininfo -id "$dialog" 2>/dev/null | grep -q "IsViewable" || break
    sleep 0.1
  done
  sleep 0.5
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 168 322 click 1
  sleep 0.3
  xdotool mousemove --window "$window" 138 322 click 1
  sleep 0.5
  kill $pid; wait $pid
  echo "end $?"
' "$program" "$work")
echo "third start: $result"
saved=no
if grep -q "first.wav" "$work/saved.m3u" 2>/dev/null && grep -q "second.wav" "$work/saved.m3u"; then saved=yes; fi
echo "deck 1 list saved by its button: $saved"
emptied=no
if [ -n "$list" ] && ! grep -q "first.wav" "$list" && ! grep -q "second.wav" "$list"; then emptied=yes; fi
echo "deck 1 list emptied by its buttons: $emptied"
[ "$result $saved $emptied" = "end 0 yes yes" ] || fail
