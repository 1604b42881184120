#!/usr/bin/env bash
# The drawn controls' scene on a real X server, used with the mouse and the keys. Under
# xvfb-run the scene helper shows the Drawn scene with the X11 platform; xdotool clicks the
# combo box's arrow, and the window of the dropped list that appears is grabbed with
# ImageMagick's import: it equals the golden picture of the dropped list. Escape closes the
# list. A click on the colour button opens its pop-up, whose grab equals the golden pop-up;
# a click on the red cell closes it, and the button's face shows red.
#   drawn_input_x11_test.sh <helper> <golden folder>
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <helper> <golden folder>"
  exit 2
fi
helper=$1 golden=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" helper Xvfb xwininfo xdotool import compare convert
cat >"$dir/inner.sh" <<'INNER'
helper=$1 golden=$2 dir=$3
"$helper" Drawn 24 "$dir/expected.bmp" "$dir/ready" >"$dir/log" 2>&1 &
pid=$!
for i in $(seq 1 600); do
  [ -e "$dir/ready" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
id=$(xwininfo -root -tree 2>/dev/null | awk -v title='"Drawn"' 'index($0, title) { print $1; exit }')
if [ ! -e "$dir/ready" ] || [ -z "$id" ]; then
  echo "no window"; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
fi
shown() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
shown >"$dir/before"
# The window that appeared since the form was shown, grabbed, against a golden picture.
grab_new() {
  sleep 1
  local new
  new=$(shown | comm -13 "$dir/before" - | head -1)
  [ -n "$new" ] || { echo "$1: no window"; return; }
  import -window "$new" "BMP3:$dir/$1.bmp"
  echo "$1: $(compare -metric AE "$golden/drawnscene_$1.bmp" "$dir/$1.bmp" null: 2>&1)"
}
xdotool windowfocus --sync "$id" 2>/dev/null
# The combo box (160, 190, 120 x 24): its arrow at the right end of the field.
xdotool mousemove --window "$id" 268 202 click 1
grab_new dropped
xdotool key Escape; sleep 0.7
echo "after Escape: $(( $(shown | wc -l) - $(wc -l <"$dir/before") ))"
# The colour button (160, 222, 43 x 21).
xdotool mousemove --window "$id" 175 232 click 1
grab_new popup
# The red cell: the first of the second row of cells 18 pixels square.
origin=$(xwininfo -id "$(shown | comm -13 "$dir/before" - | head -1)" 2>/dev/null |
  awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
set -- $origin
xdotool mousemove $(( $1 + 4 + 9 )) $(( $2 + 4 + 18 + 9 )) click 1; sleep 1
import -window "$id" "BMP3:$dir/after.bmp"
echo "face: $(convert "$dir/after.bmp" -format '%[hex:p{170,232}]' info: 2>&1)"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
INNER
result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 640x480x24" bash "$dir/inner.sh" "$helper" "$golden" "$dir")
echo "$result"
expected="dropped: 0
after Escape: 0
popup: 0
face: FF0000"
[ "$result" = "$expected" ] || { echo "FAIL"; exit 1; }
