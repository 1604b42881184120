#!/usr/bin/env bash
# The pop-up menu on a real X server with the Qt presentation (xvfb-run, xdotool): a right
# click on a control with a menu opens the menu's window at the pointer; Escape typed into
# the focused form closes it; a click on an item chooses it; Down and Enter typed into the
# form choose the first item.
#   popup_x11_test.sh <popup_show>
set -uo pipefail
helper=$1
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" helper Xvfb xdotool
cat >"$dir/inner.sh" <<'INNER'
helper=$1 dir=$2
"$helper" "$dir/chosen" "$dir/ready" >"$dir/log" 2>&1 &
pid=$!
for i in $(seq 1 600); do
  [ -e "$dir/ready" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
id=$(xdotool search --onlyvisible --name '^Popup$' 2>/dev/null | head -1)
if [ ! -e "$dir/ready" ] || [ -z "$id" ]; then
  echo "no window"; cat "$dir/log"; kill $pid 2>/dev/null; exit 1
fi
shown() { xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
chosen() { tr '\n' ' ' <"$dir/chosen" 2>/dev/null; }
settle() { sleep 0.7; }
xdotool windowfocus --sync "$id" 2>/dev/null
before=$(shown)
xdotool mousemove --window "$id" 60 60 click 3; settle
echo "opened: $(( $(shown) - before ))"
xdotool key Escape; settle
echo "after Escape: $(( $(shown) - before ))"
xdotool mousemove --window "$id" 60 60 click 3; settle
# The menu's corner is at the pointer: "Copy" is its third row, below "Cut" and the line.
xdotool mousemove --window "$id" 90 97; sleep 0.2; xdotool click 1; settle
echo "after a click on an item: $(( $(shown) - before ))"
xdotool mousemove --window "$id" 60 60 click 3; settle
xdotool key Down; sleep 0.2; xdotool key Return; settle
echo "after Down and Enter: $(( $(shown) - before ))"
echo "chosen: $(chosen)"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
INNER
result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 640x480x24" bash "$dir/inner.sh" "$helper" "$dir")
echo "$result"
expected="opened: 1
after Escape: 0
after a click on an item: 0
after Down and Enter: 0
chosen: Copy Cut "
[ "$result" = "$expected" ] || { echo "FAIL"; exit 1; }
