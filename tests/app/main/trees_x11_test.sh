#!/usr/bin/env bash
# The archive's tree as a person uses it, on a virtual X display with the Qt presentation,
# driven with xdotool: a right click on the tree's first group opens the trees' menu, its
# first entry "Add Group" asks for a name in the input box, and the group typed there
# follows the clicked one; the menu's "Backup" > "Save..." chosen with the keys backs the
# archive up with the new group. Closed by SIGTERM, the program writes the archive with it.
set -uo pipefail
program=$1 probe=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xwininfo xdotool
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  program=$0
  . "$1"
  "$program" >/dev/null 2>&1 &
  pid=$!
  window=
  for i in $(seq 1 600); do
    window=$(xdotool search --name "^Korvana 4.8$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window"; exit 0; }
  sleep 1
  # The tree under its header at x 0 to 188 from y 332: the first group in the row at 343.
  # A busy desktop may lose the first keys to a menu that shows but does not have the
  # keyboard yet: the menu is opened again then.
  box=
  for try in 1 2 3; do
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool mousemove --window "$window" 40 349 click 3
    await_menu $pid "$window" 0 >/dev/null
    sleep 0.3
    xdotool key Down Return
    for i in $(seq 1 100); do
      box=$(xdotool search --name "^Add new group$" 2>/dev/null | head -1)
      [ -n "$box" ] && break
      sleep 0.1
    done
    [ -n "$box" ] && break
    xdotool key Escape
    sleep 0.3
  done
  [ -n "$box" ] || { echo "no input box"; kill $pid; wait $pid; exit 0; }
  sleep 0.5
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool type --delay 20 "jazz"
  xdotool key Return
  sleep 1
  # The menu again, short: its last entry, the expand item, opens it again in full. From
  # its end upwards: Options..., Print, Sorted, Normalize..., Backup; its sub-menu opens
  # at "Save...", which writes the archive and backs it up.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 40 349 click 3
  short=$(await_menu $pid "$window" 0)
  xdotool key Up Return
  await_menu $pid "$window" "$short" >/dev/null
  xdotool key Up Up Up Up Up Right
  sleep 1
  xdotool key Return
  # A loaded machine may take a while to write the backup.
  for i in $(seq 1 200); do
    grep -qs JAZZ "$XDG_DATA_HOME"/*/Backups/*/GROUPS.IDX "$XDG_DATA_HOME"/*/*/Backups/*/GROUPS.IDX && break
    sleep 0.1
  done
  sleep 0.5
  kill $pid; wait $pid
  echo "end $?"
' "$program" "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/x11_desktop.sh")
echo "run: $result"
index=$(find "$XDG_DATA_HOME" -name GROUPS.IDX -not -path "*/Backups/*" | head -1)
groups=$([ -n "$index" ] && tr -d "\r" <"$index" | paste -sd, -)
echo "groups: $groups"
# The newest backup (the program also backs up at its start).
saved=$(find "$XDG_DATA_HOME" -path "*/Backups/*/GROUPS.IDX" -printf "%T@ %p\n" | sort -n | tail -1 | cut -d" " -f2-)
backup=$([ -n "$saved" ] && tr -d "\r" <"$saved" | paste -sd, -)
echo "backup: $backup"
[ "$result $groups $backup" = "end 0 DEFAULT,JAZZ DEFAULT,JAZZ" ] || { echo "FAIL"; exit 1; }
