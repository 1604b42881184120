#!/usr/bin/env bash
# A whole session with the mixing program on a virtual X display, as a person has it: the
# program starts with a title in each deck's list (two sox tones) and loads both; deck 1 is
# played, then deck 2, and the cross-fader is clicked over to deck 2; the dynamics panel
# takes the mixer's place (Alt+K); the close button ends it. At each step the window is
# grabbed and probed where the state shows (x11/session_probe.py): the loaded titles red in
# the lists, the play buttons' frames, the decks' spectra, the mixer's level bars of each
# deck and the lower panel's picture. The file device's sound holds the tones in that order
# with deck 1 faded out at the end, and the settings keep the dynamics panel shown.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo import sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out" "$work/grabs"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -n -r 44100 -c 2 -b 16 "$work/alpha.wav" synth 60 sine 440 vol 0.5 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/bravo.wav" synth 60 sine 1000 vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
# The user left the mixer shown: its meters follow what plays.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' MixerVisible 1
printf '%s\r\n' "$work/alpha.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
printf '%s\r\n' "$work/bravo.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERB.LST"

# The regions probed, in the window (the 800 layout, which a screen narrower than 1024
# pixels keeps): a component's rectangle, and the first row of a deck's list, which lies
# 14 pixels below the deck's panel (under the list's header).
rect() { "$probe" rect "$1"; }
row() { local x y w h; read -r x y w h < <(rect "$1"); echo "$x $((y + h + 14)) $w 12"; }
checks_loaded=("red $(row PanelDeck1)" "red $(row PanelDeck2)" "plain $(rect btnPlay1)" "plain $(rect btnPlay2)"
  "quiet $(rect Spectrum1)" "quiet $(rect Spectrum2)" "unlit $(rect Level_L1_2)" "unlit $(rect Level_L2_2)"
  "unlit $(rect Level_L_Master)" "mixer $(rect MixerPanel)")
checks_deck1=("framed $(rect btnPlay1)" "plain $(rect btnPlay2)" "green $(rect Spectrum1)" "quiet $(rect Spectrum2)"
  "lit $(rect Level_L1_2)" "lit $(rect Level_R1_2)" "unlit $(rect Level_L2_2)" "lit $(rect Level_L_Master)")
checks_faded=("framed $(rect btnPlay1)" "framed $(rect btnPlay2)" "green $(rect Spectrum2)" "unlit $(rect Level_L1_2)"
  "lit $(rect Level_L2_2)" "lit $(rect Level_R2_2)" "lit $(rect Level_L_Master)" "mixer $(rect MixerPanel)")
checks_dynamics=("dynamics $(rect DynamicsPanel)" "framed $(rect btnPlay2)" "red $(row PanelDeck1)")

export DYNAMICS_SHOWN="dynamics $(rect DynamicsPanel)"
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  grab() { import -depth 8 -window "$window" "$work/grabs/$1.ppm"; }
  # Each deck has loaded its title once the program has looked for its cue points.
  for i in $(seq 1 300); do
    grep -q "alpha.wav" "$work/program.log" && grep -q "bravo.wav" "$work/program.log" && break
    sleep 0.1
  done
  sleep 1
  grab loaded
  click btnPlay1
  sleep 2
  grab deck1
  click btnPlay2
  sleep 1
  # A click at the right end of the cross-fader sets it to deck 2; the volumes glide there.
  read -r x y w h < <("$probe" rect SliderManualFade)
  xdotool mousemove --window "$window" $((x + w - 2)) $((y + h / 2)) click 1
  sleep 3
  grab faded
  # Alt+K shows the dynamics panel.
  act_until dynamics "$DYNAMICS_SHOWN" chord alt k
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
check() {  # grab, checks...
  local grab=$work/grabs/$1.ppm
  shift
  if [ ! -s "$grab" ]; then echo "FAIL: no grab $grab"; fail=1; return; fi
  /usr/bin/python3 "$here/x11/session_probe.py" picture "$grab" "$@" || fail=1
}
check loaded "${checks_loaded[@]}"
check deck1 "${checks_deck1[@]}"
check faded "${checks_faded[@]}"
check dynamics "${checks_dynamics[@]}"
/usr/bin/python3 "$here/x11/session_probe.py" sound "$work/out" 440 1000 || fail=1
shown=$("$probe" get 'Software\Drennic\TOLLIMAR\General' DynamicsVisible)
if [ "$shown" = 1 ]; then echo "ok: the dynamics panel is stored as shown"; else
  echo "FAIL: DynamicsVisible stored as '$shown'"
  fail=1
fi
[ $fail = 0 ] || { cat "$work/program.log"; exit 1; }
