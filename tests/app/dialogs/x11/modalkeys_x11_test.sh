#!/usr/bin/env bash
# A modal window owns the keyboard, in the real program: deck 1 holds a title, System,
# Options... opens the options dialog, and with the main window given the keyboard focus
# (as a click on it does) Ctrl+Space and then Escape are typed. Deck 1 must not start (its
# time read-out, grabbed a second apart, stands still) and the Escape closes the options
# dialog; once it is closed, Ctrl+Space starts the deck.
set -uo pipefail
program=$1 probe=$2
main_x11=$(cd "$(dirname "$0")/../../main/x11" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" program Xvfb xdotool sox import compare
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -R -n -r 44100 -c 2 -b 16 "$work/title.wav" synth 30 sine 440 vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
fail=0
read -r tx ty tw th < <("$probe" rect imgTimeDragTarget1)

result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$main_x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "title.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  grab() { import -window "$window" -crop '"${tw}x${th}+${tx}+${ty}"' +repage "$work/$1.png"; }
  click ImgTitleBar 3
  [ "$(await_menu $pid $window 20)" -gt 0 ] || echo "no menu"
  eval "$(xdotool getmouselocation --shell)"
  xdotool mousemove $((X + 30)) $((Y + 28))
  sleep 0.6
  xdotool mousemove $((X + 60)) $((Y + 12))
  xdotool mousemove $((X + 185)) $((Y + 28)) click 1
  options=$(await_named_window "^Korvana - Options$")
  if [ -n "$options" ]; then
    echo "options shown"
    sleep 0.5
    # The keyboard focus on the main window, under the dialog.
    xdotool windowfocus --sync "$window" 2>/dev/null
    grab before
    xdotool keydown ctrl; sleep 0.3; xdotool key space; sleep 0.3; xdotool keyup ctrl
    sleep 1.5
    grab after
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key Escape
    for i in $(seq 1 50); do
      [ -z "$(xdotool search --onlyvisible --name "^Korvana - Options$" 2>/dev/null)" ] && break
      sleep 0.1
    done
    [ -z "$(xdotool search --onlyvisible --name "^Korvana - Options$" 2>/dev/null)" ] && echo "options closed"
    sleep 0.5
    chord ctrl space
    sleep 1.5
    grab played1; sleep 1; grab played2
    chord ctrl space
    sleep 0.5
  fi
')
echo "$result"
differ() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" != 0 ]; }
grep -q "^options shown" <<<"$result" || { echo "FAIL: System, Options... showed no options dialog"; fail=1; }
if [ $fail = 0 ]; then
  if differ before after; then echo "FAIL: Ctrl+Space under the options dialog started deck 1"; fail=1; else
    echo "ok: Ctrl+Space under the options dialog left deck 1 alone"; fi
  grep -q "^options closed" <<<"$result" || { echo "FAIL: Escape did not close the options dialog"; fail=1; }
  if differ played1 played2; then echo "ok: Ctrl+Space plays deck 1 once the dialog is closed"; else
    echo "FAIL: Ctrl+Space did not start deck 1 after the dialog"; fail=1; fi
fi
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: not closed by its close button"; fail=1; }
[ $fail = 0 ] || { echo "FAIL"; exit 1; }
echo "PASS"
