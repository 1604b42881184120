#!/usr/bin/env bash
# A golden scene on a real X server: under xvfb-run the helper shows it with the X11
# platform, in a window titled by the scene's name, at 8 and at 24 bits; ImageMagick's
# import grabs the window (found by xwininfo by that title); the grab equals, pixel for
# pixel, the picture the headless composition gives.
#   scene_x11_test.sh <helper> <scene>
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <helper> <scene>"
  exit 2
fi
helper=$1 scene=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" helper Xvfb xwininfo import compare
status=0
for bits in 8 24; do
  result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 640x480x24" bash -c '
    helper=$0 scene=$1 bits=$2 dir=$3
    "$helper" "$scene" "$bits" "$dir/expected.bmp" "$dir/ready" >"$dir/log" 2>&1 &
    pid=$!
    for i in $(seq 1 600); do
      [ -e "$dir/ready" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    id=$(xwininfo -root -tree 2>/dev/null | awk -v title="\"$scene\"" "index(\$0, title) { print \$1; exit }")
    if [ ! -e "$dir/ready" ] || [ -z "$id" ]; then
      echo "no window"; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
    fi
    import -window "$id" "BMP3:$dir/shown.bmp"
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    compare -metric AE "$dir/expected.bmp" "$dir/shown.bmp" null: 2>&1
  ' "$helper" "$scene" "$bits" "$dir")
  echo "$scene, $bits bits: differing pixels: $result"
  [ "$result" = "0" ] || status=1
  rm -f "$dir/ready" "$dir/expected.bmp" "$dir/shown.bmp"
done
exit $status
