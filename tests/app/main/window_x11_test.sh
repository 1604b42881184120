#!/usr/bin/env bash
# The real window's controls answer xdotool's clicks as a person sees them, on a virtual X
# display with the Qt presentation: the window shows the whole 800 x 600 design with no
# frame of the desktop's around it, a drag on its title bar moves it, and clicks on deck 1's
# pitch switch, pitch/tempo switch and time button and on the top of its pitch slider take
# effect, which the settings the window writes when its close button is clicked show
# (pitch on, tempo mode, remaining time, the pitch moved up). F4 with Ctrl then turns deck
# 1 back to the elapsed time. In a third run, with a window manager on the display, the
# minimise button makes the window an icon and activating it brings it back, twice. In a
# fourth, the window's menu opens at a right click and reaches the options dialog through
# its System submenu. In a fifth, the explorer's files switches: the explorer, enlarged at
# the first start, gives the lower place to the mixer at the button row's switch and takes
# it back at the same switch, at the mixer's and at the CD panel's; what the lower place
# shows is read from the screen.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo xprop openbox
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
"$probe" set 'Software\Drennic\Sound' Output null
deck='Software\Drennic\TOLLIMAR\Player1'
fail=0
expect() {  # what, got, wanted
  if [ "$2" = "$3" ]; then echo "ok: $1: $2"; else echo "FAIL: $1: $2, wanted $3"; fail=1; fi
}

# One run: the clicks and the drag.
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  sleep 2
  echo "size $(size)"
  before=$(xwininfo -id "$window" | awk "/Absolute upper-left X:/ {x=\$4} /Absolute upper-left Y:/ {y=\$4} END {print x, y}")
  read -r bx by <<<"$before"
  # On the screen: the window moves under the pointer.
  xdotool mousemove $((bx + 400)) $((by + 10)) mousedown 1
  xdotool mousemove $((bx + 420)) $((by + 20))
  xdotool mousemove $((bx + 450)) $((by + 40)) mouseup 1
  sleep 0.5
  after=$(xwininfo -id "$window" | awk "/Absolute upper-left X:/ {x=\$4} /Absolute upper-left Y:/ {y=\$4} END {print x, y}")
  read -r ax ay <<<"$after"
  echo "moved $((ax - bx)) $((ay - by))"
  click btnPitch1
  click btnPitchTempo1
  click btnTime1
  read -r x y w h < <("$probe" rect PitchSlider1)
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + 3)) click 1
  sleep 1
  # The close button asks first; No keeps the program.
  click btnClose
  if answer_question $pid Escape; then
    sleep 1
    kill -0 $pid 2>/dev/null && echo "kept after No"
  fi
')
echo "$result"
expect "close question answered No" "$(grep -c "^kept after No$" <<<"$result")" 1
expect "window size" "$(sed -n 's/^size //p' <<<"$result")" 800x600
expect "title-bar drag" "$(sed -n 's/^moved //p' <<<"$result")" "50 30"
expect "closed by its close button" "$(tail -1 <<<"$result")" "end 0"
expect "pitch switch" "$("$probe" get "$deck" PitchOn)" 1
expect "pitch/tempo switch" "$("$probe" get "$deck" PitchMode)" 1
expect "time button" "$("$probe" get "$deck" Remaining)" 1
pitch=$("$probe" get "$deck" Pitch)
if [ -n "$pitch" ] && [ "$pitch" -gt 0 ]; then echo "ok: pitch slider up: $pitch"; else echo "FAIL: pitch slider: $pitch"; fail=1; fi

# A second run: the time key. A key that a loaded machine delivers before the window has
# the keyboard leaves the stored setting as it was; the run is then made again.
for try in 1 2 3; do
  export try
  result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
    sleep $((2 * try))
    chord ctrl F4
    sleep 1
  ')
  echo "$result"
  [ "$(tail -1 <<<"$result")" = "end 0" ] || break
  [ "$("$probe" get "$deck" Remaining)" = 0 ] && break
  echo "try $try: the key was lost"
done
expect "closed by its close button" "$(tail -1 <<<"$result")" "end 0"
expect "Ctrl+F4" "$("$probe" get "$deck" Remaining)" 0

# A third run: minimised and brought back on a desktop.
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  sleep 2
  start_window_manager || echo "no window manager"
  # The window manager takes the window over (it frames it anew) before a click can reach it.
  await_window_state "$window" Normal >/dev/null
  sleep 0.5
  for round in 1 2; do
    echo "minimised $(act_until_state "$window" Iconic click btnMinimize) $(map_state "$window")"
    timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null
    echo "activated $(await_window_state "$window" Normal) $(map_state "$window")"
  done
')
echo "$result"
expect "minimise button" "$(grep -c "^minimised Iconic IsUnMapped$" <<<"$result")" 2
expect "activated again" "$(grep -c "^activated Normal IsViewable$" <<<"$result")" 2
expect "closed by its close button" "$(tail -1 <<<"$result")" "end 0"

# A fourth run: the window's menu at a right click on the fade panel. The pointer on
# System lights that submenu item but for its check column and opens the submenu beside
# it, where a click on "Options..." opens the options dialog.
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  sleep 2
  echo "main $window"
  click FadeClientPanel 3
  sleep 0.5
  read -r mx my < <(xdotool getmouselocation | sed "s/x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/")
  xdotool mousemove $((mx + 30)) $((my + 28))
  sleep 0.5
  import -window root "$work/menu.png"
  pixel() { convert "$work/menu.png" -crop 1x1+$1+$2 -depth 8 txt:- | grep -o "#[0-9A-F]\{6\}"; }
  echo "plain $(pixel $((mx + 3)) $((my + 1 + 19 + 19 + 8 + 3)))"
  echo "column $(pixel $((mx + 3)) $((my + 22)))"
  echo "bar $(pixel $((mx + 100)) $((my + 37)))"
  xdotool mousemove $((mx + 200)) $((my + 28))
  sleep 0.3
  xdotool click 1
  for i in $(seq 1 50); do
    options=$(xdotool search --name "^Korvana - Options$" 2>/dev/null | head -1)
    [ -n "$options" ] && break
    sleep 0.1
  done
  echo "options ${options:+shown}"
  [ -n "$options" ] && echo "transient $(xprop -id "$options" WM_TRANSIENT_FOR | grep -o "0x[0-9a-f]*" | xargs printf "%d")"
  # Its Cancel button (510, 436, 80 x 22) closes it.
  [ -n "$options" ] && xdotool mousemove --window "$options" 550 447 click 1
  sleep 1
')
echo "$result"
plain=$(sed -n 's/^plain //p' <<<"$result")
expect "menu: a plain row" "$plain" "$(sed -n 's/^plain //p' <<<"$result" | grep -v "^#000080$")"
expect "menu: the submenu item's check column" "$(sed -n 's/^column //p' <<<"$result")" "$plain"
expect "menu: the submenu item's bar" "$(sed -n 's/^bar //p' <<<"$result")" "#000080"
expect "menu: Options... in the System submenu" "$(sed -n 's/^options //p' <<<"$result")" shown
expect "options dialog kept above the main window" "$(sed -n 's/^transient //p' <<<"$result")" "$(sed -n 's/^main //p' <<<"$result")"
expect "closed by its close button" "$(tail -1 <<<"$result")" "end 0"

# A fifth run: the explorer's files switches. The enlarged explorer reaches down to the
# window's bottom and carries its button row there; the lower place above that row is read
# from the screen after each click, with the pointer off the window. (The row is left out:
# a switch clicked there keeps a frame once the row has moved away from under the pointer.)
read -r _ ey _ eh < <("$probe" rect ExplorerPanel)
read -r _ ly lw lh < <("$probe" rect LowerPanel)
read -r _ _ _ rh < <("$probe" rect ButtonClientPanel3)
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  sleep 2
  grow='$((ly + lh - ey - eh))'
  read -r wx wy < <(xwininfo -id "$window" | awk "/Absolute upper-left X:/ {x=\$4} /Absolute upper-left Y:/ {y=\$4} END {print x, y}")
  row_click() {  # a switch in the button row of the enlarged explorer
    local x y w h
    read -r x y w h < <("$probe" rect "$1")
    xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2 + grow)) click 1
  }
  lower() {  # the lower place on the screen, saved as $work/$1.png
    xdotool mousemove 999 719
    sleep 1
    import -window root -crop '$lw'x'$((lh - rh))'+$wx+$((wy + '$ly')) +repage "$work/$1.png"
  }
  lower files
  row_click btnFiles
  lower mixer
  click btnFiles
  lower files2
  row_click btnMixer
  lower mixer2
  click btnFiles3
  lower files3
  row_click btnRipper
  lower ripper
  click btnFiles2
  lower files4
')
echo "$result"
differ() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d" " -f1; }
for shot in files mixer files2 mixer2 files3 ripper files4; do
  [ -s "$work/$shot.png" ] || { echo "FAIL: no screenshot $shot"; fail=1; }
done
same() { expect "$1" "$(differ "$2" "$3")" 0; }
other() {
  local d; d=$(differ "$2" "$3")
  if [ "${d:-0}" -gt 1000 ] 2>/dev/null; then echo "ok: $1: $d pixels"; else echo "FAIL: $1: $d pixels"; fail=1; fi
}
other "the button row's files switch shows the mixer" files mixer
same "the button row's files switch brings the files back" files files2
same "the button row's mixer switch" mixer mixer2
same "the mixer's files switch" files files3
other "the button row's CD switch" files ripper
other "the CD panel is not the mixer" mixer ripper
same "the CD panel's files switch" files files4
expect "closed by its close button" "$(tail -1 <<<"$result")" "end 0"
[ $fail = 0 ] || exit 1
