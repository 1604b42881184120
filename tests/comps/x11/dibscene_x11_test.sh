#!/usr/bin/env bash
# The golden scene on a real X server: under xvfb-run the helper shows it with the X11
# platform; ImageMagick's import grabs the window (found by xwininfo); the grab equals,
# pixel for pixel, the picture the headless composition gives.
set -uo pipefail
helper=$1
for tool in xvfb-run xwininfo import compare; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset MM_PRESENTATION
export QT_QPA_PLATFORM=xcb
status=0
for bits in 8 24; do
  result=$(xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    helper=$0 bits=$1 dir=$2
    "$helper" "$bits" "$dir/expected.bmp" "$dir/ready" >"$dir/log" 2>&1 &
    pid=$!
    for i in $(seq 1 600); do
      [ -e "$dir/ready" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    id=$(xwininfo -root -tree 2>/dev/null | awk "/\"DibScene\"/ { print \$1; exit }")
    if [ ! -e "$dir/ready" ] || [ -z "$id" ]; then
      echo "no window"; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
    fi
    import -window "$id" "BMP3:$dir/shown.bmp"
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    compare -metric AE "$dir/expected.bmp" "$dir/shown.bmp" null: 2>&1
  ' "$helper" "$bits" "$dir")
  echo "$bits bits: differing pixels: $result"
  [ "$result" = "0" ] || status=1
  rm -f "$dir/ready" "$dir/expected.bmp" "$dir/shown.bmp"
done
exit $status
