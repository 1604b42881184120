#!/usr/bin/env bash
# The dialogs' windows on a real X server: under xvfb-run the helper shows each window
# with the X11 platform, titled by its name; ImageMagick's import grabs it (found by
# xwininfo by that title). The grab must have the window's size, show the skin's own
# pixels where a skinned picture lies and more than a flat colour where a control lies
# (the helper's probes), and equal, pixel for pixel, the picture the window layer
# composed.
#   dialogs_x11_test.sh <helper> <window>...
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 <helper> <window>..."
  exit 2
fi
helper=$1
shift
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" helper Xvfb xwininfo import compare sox
here=$(cd "$(dirname "$0")" && pwd)
export MM_REGISTRY_DIR="$dir/registry"
export XDG_DATA_HOME="$dir/data"
mkdir -p "$MM_REGISTRY_DIR"
sox -n -r 44100 -c 2 -b 16 "$dir/title.wav" synth 10 sine 440 vol 0.5 || exit 1
# One X server for all windows, one window at a time.
"$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 1024x768x24" bash -c '
  helper=$0 dir=$1 probe=$2
  shift 2
  status=0 checked=0
  for window in "$@"; do
    checked=$((checked + 1))
    rm -f "$dir/ready" "$dir/expected.bmp" "$dir/shown.bmp" "$dir/probes"
    "$helper" "$window" "$dir/expected.bmp" "$dir/probes" "$dir/ready" "$dir/title.wav" >"$dir/log" 2>&1 &
    pid=$!
    for i in $(seq 1 600); do
      [ -e "$dir/ready" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    id=$(xwininfo -root -tree 2>/dev/null | awk -v title="\"$window\"" "index(\$0, title) { print \$1; exit }")
    if [ ! -e "$dir/ready" ] || [ -z "$id" ]; then
      echo "$window: FAIL: no window"; cat "$dir/log"; kill $pid 2>/dev/null; wait $pid 2>/dev/null
      status=1
      continue
    fi
    import -window "$id" "BMP3:$dir/shown.bmp"
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    # MM_GRAB_DIR keeps the grabs for a look.
    [ -n "${MM_GRAB_DIR:-}" ] && cp "$dir/shown.bmp" "$MM_GRAB_DIR/$window.bmp"
    probes=$(/usr/bin/python3 "$probe" "$dir/shown.bmp" "$dir/probes") || { echo "$window: FAIL: $probes"; status=1; continue; }
    differing=$(compare -metric AE "$dir/expected.bmp" "$dir/shown.bmp" null: 2>&1)
    echo "$window: $probes differing pixels: $differing"
    [ "$differing" = "0" ] || status=1
  done
  [ $checked -eq $# ] && [ $checked -gt 0 ] || { echo "FAIL: $checked of $# windows checked"; status=1; }
  exit $status
' "$helper" "$dir" "$here/probe_grab.py" "$@"
