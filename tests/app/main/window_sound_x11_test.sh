#!/usr/bin/env bash
# The mixing program as a person uses it, on a virtual X display with the Qt presentation:
# deck 1's list holds a title made with sox (the list the program kept from its last run),
# the deck loads it by itself. The sound settings are fresh (no card: the decks play on the
# null device); the person chooses the file device for players A and B in Options › Audio
# I/O and closes the dialog with OK, which moves the decks onto it at once. The play button
# is clicked with xdotool, the title plays for a while and is recorded on the recorder's
# input as a fresh setup has it (the take saved under the name offered), the play button is
# clicked again (pause) and the window is closed with its close button. The sound the
# device wrote must be the title from its first sample on and then the title in order,
# nothing left out and nothing played twice (x11/compare_played.py); the choices on the
# page leave no output files of their own; the take holds the title's sound (sox stat).
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' MixerVisible 1
# Noise: every 50 ms of it differs from every other, so the place it was played from
# can be told.
sox -R -n -r 44100 -c 2 -b 16 "$work/title.wav" synth 20 whitenoise vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output null
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  # The deck has loaded the title once the program has looked for its cue points.
  for i in $(seq 1 300); do grep -q "title.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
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
    sleep 0.5
    xdotool windowfocus --sync "$options" 2>/dev/null
    xdotool mousemove --window "$options" 160 18 click 1; sleep 0.5
    # Player A and player B: each list opened and its second device ("File device") taken.
    for y in 125 175; do
      xdotool mousemove --window "$options" 100 $y click 1; sleep 0.5
      xdotool key Down; sleep 0.2; xdotool key Return; sleep 0.5
    done
    xdotool mousemove --window "$options" 460 447 click 1
    sleep 1
  else
    echo "no options dialog"
  fi
  click btnPlay1
  sleep 1
  # A take of the deck, on the recorder'"'"'s input as a fresh setup has it; the save dialog
  # (the skinned one, 629 pixels wide) takes the name it offers with Return.
  click btnSwitchToRecord
  sleep 0.5
  click btnRecord
  sleep 2
  click btnRecordStop
  save=
  for i in $(seq 1 100); do
    for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
      [ "$(xwininfo -id $w | awk "/Width:/ {print \$2}")" = 629 ] && save=$w
    done
    [ -n "$save" ] && break
    sleep 0.1
  done
  [ -n "$save" ] || echo "no save dialog"
  for try in 1 2 3; do
    [ -n "$save" ] && xwininfo -id "$save" 2>/dev/null | grep -q IsViewable || break
    sleep 0.5
    xdotool windowfocus --sync "$save" 2>/dev/null
    xdotool key Return
    for i in $(seq 1 50); do xwininfo -id "$save" 2>/dev/null | grep -q IsViewable || break; sleep 0.1; done
  done
  click btnPlay1
  sleep 1
')
echo "$result"
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; exit 1; }
! grep -q "^no " <<<"$result" || { echo "FAIL: a window did not show"; exit 1; }
# One output for the decks, and at most one more from the program's first look at the
# devices on fresh settings.
files=$(ls "$work/out" | wc -l)
[ "$files" -le 2 ] || { ls -l "$work/out"; echo "FAIL: $files output files"; exit 1; }
# The take holds the deck's noise.
take=$XDG_DATA_HOME/tollimar/DATA/FILES/Record.wav
rms=$(sox "$take" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
echo "the take's RMS amplitude: ${rms:-no take}"
awk -v r="${rms:-0}" 'BEGIN {exit !(r > 0.1)}' || { echo "FAIL: the take is silent"; exit 1; }
/usr/bin/python3 "$here/x11/compare_played.py" "$work/title.wav" "$work/out" 3.0 || { echo "FAIL"; exit 1; }
