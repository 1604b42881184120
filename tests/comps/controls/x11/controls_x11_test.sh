#!/usr/bin/env bash
# The editing panels on a real X server, with the X11 platform under xvfb-run:
#  - their three golden scenes, grabbed with import and compared with the headless
#    composition (scene_x11_test.sh);
#  - a wave editor refusing a file of 1000 samples on a screen 1024 pixels wide;
#  - a user's gestures: xdotool drags the right button across a wave editor and the
#    locator of a marker panel; the grab equals the headless picture after the same
#    gestures given through the test input (the coordinates are the scene's, see
#    ControlsSceneSupport.h).
#   controls_x11_test.sh <scene_show> <scene_x11_test.sh>
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <scene_show> <scene_x11_test.sh>"
  exit 2
fi
helper=$1 scenes=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" helper Xvfb xwininfo import compare xdotool
status=0
for scene in Markers Wave Envelope; do
  bash "$scenes" "$helper" "$scene" || status=1
done

message=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 1024x768x24" bash -c '"$0" TooShort 24 "$1/message" "$1/ready" >/dev/null 2>&1; cat "$1/message"' \
  "$helper" "$dir")
echo "a 1000-sample file: $message"
[ "$message" = "File must contain at least 1024 Samples" ] || status=1

# The picture after the gestures as the headless presentation's input gives them.
QT_QPA_PLATFORM=offscreen "$helper" Gestures 24 "$dir/after.bmp" "$dir/done" headless >"$dir/headless.log" 2>&1 ||
  { echo "FAIL: the headless gestures"; cat "$dir/headless.log"; exit 1; }
cat >"$dir/inner.sh" <<'INNER'
helper=$1 dir=$2
"$helper" Gestures 24 "$dir/before.bmp" "$dir/shown-ready" >"$dir/log" 2>&1 &
pid=$!
for i in $(seq 1 600); do
  [ -e "$dir/shown-ready" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
id=$(xwininfo -root -tree 2>/dev/null | awk -v title='"Gestures"' 'index($0, title) { print $1; exit }')
if [ ! -e "$dir/shown-ready" ] || [ -z "$id" ]; then
  echo "no window"; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
fi
import -window "$id" "BMP3:$dir/shown.bmp"
echo "before: $(compare -metric AE "$dir/before.bmp" "$dir/shown.bmp" null: 2>&1)"
step() { xdotool "$@"; sleep 0.1; }
step mousemove --window "$id" 44 77
step mousedown 3
for x in 64 84 104 128; do step mousemove --window "$id" $x 77; done
step mouseup 3
step mousemove --window "$id" 62 30
step mousedown 1
for x in 80 100 120; do step mousemove --window "$id" $x 30; done
step mouseup 1
step mousemove --window "$id" 150 2
sleep 1
import -window "$id" "BMP3:$dir/shown.bmp"
echo "after: $(compare -metric AE "$dir/after.bmp" "$dir/shown.bmp" null: 2>&1)"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
INNER
result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 640x480x24" bash "$dir/inner.sh" "$helper" "$dir")
echo "$result"
echo "$result" | grep -qx "before: 0" || status=1
echo "$result" | grep -qx "after: 0" || status=1
exit $status
