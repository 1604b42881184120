#!/usr/bin/env bash
# The window keeps running while a pop-up menu is open: deck 1 plays through the file
# device, the title bar's menu is opened with a right click, and the deck's time read-out,
# grabbed twice a second apart, moves on while the menu stays open, while its submenu is
# open under the pointer and after arrow keys in it. Then System, Options... the way a
# hand moves: from System up across "Save Options" and on to "Options..." in the submenu,
# clicked there at once; the options dialog shows (Escape closes it).
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox import compare
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -R -n -r 44100 -c 2 -b 16 "$work/title.wav" synth 30 sine 440 vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
fail=0
read -r tx ty tw th < <("$probe" rect imgTimeDragTarget1)

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "title.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  click btnPlay1
  sleep 1
  grab() { import -window "$window" -crop '"${tw}x${th}+${tx}+${ty}"' +repage "$work/$1.png"; }
  grab playing1; sleep 1; grab playing2
  click ImgTitleBar 3
  [ "$(await_menu $pid $window 20)" -gt 0 ] || echo "no menu"
  sleep 0.3
  grab open1; sleep 1; grab open2
  # The pointer over the menu: an item lit, its submenu open.
  eval "$(xdotool getmouselocation --shell)"
  xdotool mousemove $((X + 30)) $((Y + 28))
  sleep 0.6
  grab sub1; sleep 1; grab sub2
  for k in Down Down; do xdotool key $k; sleep 0.2; done
  grab key1; sleep 1; grab key2
  xdotool key Escape; sleep 0.2; xdotool key Escape
  sleep 0.5
  click ImgTitleBar 3
  [ "$(await_menu $pid $window 20)" -gt 0 ] || echo "no menu for the options"
  eval "$(xdotool getmouselocation --shell)"
  # System (the second row), its submenu beside it with Options... first.
  xdotool mousemove $((X + 30)) $((Y + 28))
  sleep 0.6
  xdotool mousemove $((X + 60)) $((Y + 12))
  xdotool mousemove $((X + 185)) $((Y + 28)) click 1
  options=$(await_named_window "^Korvana - Options$")
  if [ -n "$options" ]; then
    echo "options shown"
    sleep 0.5
    xdotool windowfocus --sync "$options" 2>/dev/null
    xdotool key Escape
    sleep 1
  fi
')
echo "$result"
differ() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" != 0 ]; }
if differ playing1 playing2; then echo "ok: the time runs while playing"; else echo "FAIL: the time stands while playing"; fail=1; fi
if differ open1 open2; then echo "ok: the time runs while the menu is open"; else
  echo "FAIL: the time stands still while the menu is open"; fail=1; fi
if differ sub1 sub2; then echo "ok: the time runs while the submenu is open"; else
  echo "FAIL: the time stands still while the submenu is open"; fail=1; fi
if differ key1 key2; then echo "ok: the time runs after keys in the menu"; else
  echo "FAIL: the time stands still after keys in the menu"; fail=1; fi
! grep -q "^no menu" <<<"$result" || { echo "FAIL: no menu opened"; fail=1; }
grep -q "^options shown" <<<"$result" || { echo "FAIL: System, Options... showed no options dialog"; fail=1; }
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: not closed by its close button"; fail=1; }
[ $fail = 0 ] || { echo "FAIL"; exit 1; }
echo "PASS"
