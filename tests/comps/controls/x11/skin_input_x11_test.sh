#!/usr/bin/env bash
# The skinned scene on a real X server, used with the mouse. The scene helper first gives,
# on the headless presentation, the scene's picture before and after a drag of the
# slider's thumb 40 pixels to the right and a click on the switch sent through the
# presentation's test input. Then under xvfb-run it shows the scene with the X11 platform;
# ImageMagick's import grabs the window (found by xwininfo by its title), xdotool drags
# the thumb and clicks the switch there, and the window is grabbed again: each grab equals
# the headless picture, pixel for pixel.
#   skin_input_x11_test.sh <helper>
set -uo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <helper>"
  exit 2
fi
helper=$1
for tool in Xvfb xwininfo xdotool import compare; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset MM_PRESENTATION
"$helper" SkinnedInput "$dir/points" "$dir/before.bmp" "$dir/after.bmp" || { echo "FAIL: the headless run"; exit 1; }
read -r x1 y1 x2 y2 sx sy < "$dir/points"
# The input must change the picture, or the check would prove nothing.
changed=$(compare -metric AE "$dir/before.bmp" "$dir/after.bmp" null: 2>&1)
if [ "$changed" = "0" ]; then
  echo "FAIL: the drag and the click changed nothing on the headless presentation"
  exit 1
fi
export QT_QPA_PLATFORM=xcb
result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 640x480x24" bash -c '
  helper=$0 dir=$1 x1=$2 y1=$3 x2=$4 y2=$5 sx=$6 sy=$7
  "$helper" Skinned 24 "$dir/composed.bmp" "$dir/ready" >"$dir/log" 2>&1 &
  pid=$!
  for i in $(seq 1 600); do
    [ -e "$dir/ready" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  id=$(xwininfo -root -tree 2>/dev/null | awk "index(\$0, \"\\\"Skinned\\\"\") { print \$1; exit }")
  if [ ! -e "$dir/ready" ] || [ -z "$id" ]; then
    echo "no window"; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
  fi
  # Grabs until the window shows the picture (or 10 s have passed); prints the last count.
  grab() {
    local want=$1 n
    for i in $(seq 1 50); do
      import -window "$id" "BMP3:$dir/shown.bmp"
      n=$(compare -metric AE "$want" "$dir/shown.bmp" null: 2>&1)
      [ "$n" = "0" ] && break
      sleep 0.2
    done
    echo "$n"
  }
  before=$(grab "$dir/before.bmp")
  xdotool mousemove --window "$id" "$x1" "$y1" mousedown 1 mousemove --window "$id" "$x2" "$y2" mouseup 1 \
    mousemove --window "$id" "$sx" "$sy" click 1
  after=$(grab "$dir/after.bmp")
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  echo "$before $after"
' "$helper" "$dir" "$x1" "$y1" "$x2" "$y2" "$sx" "$sy")
echo "Skinned scene: differing pixels before the input and after it: $result"
[ "$result" = "0 0" ]
