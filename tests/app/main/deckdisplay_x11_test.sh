#!/usr/bin/env bash
# A deck's title box and display in the real window: deck 1 loads a title of its list by
# itself and plays it (its play button); the title box above the display shows the title, and
# the display modes the meter's clicks step through fill the display's box, read from the
# window's picture: lit pixels in the lower half of the box, and the spectrum's bars of a
# full-scale tone up to the box's top rows. Deck 2 plays a quiet tone in
# the oscilloscope's mode: the wave swings five rows about the box's middle, as the
# 16-bit stereo sound gives it (read as bytes, the sound would be loud noise at the six
# rows' limit).
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox import convert
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
# A full-scale tone on a bin of the spectrum's 1024-point transform (24 x 44100 / 1024 Hz).
sox -R -n -r 44100 -c 2 -b 16 "$work/title.wav" synth 30 sine 1033.59375 vol 0.99 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
sox -R -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 30 sine 1000 vol 0.14 2>/dev/null
printf '%s\r\n' "$work/tone.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERB.LST"
fail=0
expect() {  # what, got, wanted
  if [ "$2" = "$3" ]; then echo "ok: $1: $2"; else echo "FAIL: $1: $2, wanted $3"; fail=1; fi
}
read -r tx ty tw th < <("$probe" rect ScrollLabel1)
read -r vx vy vw vh < <("$probe" rect ImageVisual1)
read -r ox oy ow oh < <("$probe" rect ImageVisual2)

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "title.wav" "$work/program.log" && grep -q "tone.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  click btnPlay1
  sleep 1
  # Lit: a green pixel at least as bright as the given level (an LED that is on is full
  # green, one that is off half; the bars of the display are half green and more), not
  # the grey frames or the black of the boxes.
  lit() {  # file x y w h level: the number of lit pixels
    convert "$1" -crop "$4x$5+$2+$3" +repage -fx "(g>$6&&r<0.4&&b<0.4)?1:0" -format "%[fx:int(mean*w*h+0.5)]" info:
  }
  coloured() {  # file x y w h: the number of coloured pixels (spots of any step, peaks)
    convert "$1" -crop "$4x$5+$2+$3" +repage -fx "(max(r,max(g,b))-min(r,min(g,b)))>0.3?1:0" \
      -format "%[fx:int(mean*w*h+0.5)]" info:
  }
  import -window "$window" "$work/title.png"
  echo "title $(lit "$work/title.png" '"$tx $ty $tw $th"' 0.9)"
  for step in 1 2 3 4 5 6 7 8; do
    click Level_L1
    sleep 0.6
    import -window "$window" "$work/mode.png"
    echo "mode $step $(lit "$work/mode.png" '"$vx $vy $vw $((vh / 2))"' 0.45) $(lit "$work/mode.png" '"$vx $((vy + vh / 2)) $vw $((vh - vh / 2))"' 0.45) $(coloured "$work/mode.png" '"$vx $((vy + 1)) $vw 4"')"
  done
  # Deck 2 from the meters (its first mode) on to the oscilloscope.
  click btnPlay2
  for step in 1 2 3 4 5; do click Level_L2; sleep 0.6; done
  sleep 1
  import -window "$window" "$work/wave.png"
  convert "$work/wave.png" -crop '"${ow}x${oh}+${ox}+${oy}"' +repage -depth 8 "$work/wave.ppm"
')
echo "$result"
expect "closed by its close button" "$(tail -1 <<<"$result")" "end 0"
title=$(sed -n 's/^title //p' <<<"$result")
if [ "${title:-0}" -gt 20 ]; then echo "ok: the title box shows the title ($title lit)"; else echo "FAIL: the title box is dark ($title lit)"; fail=1; fi
# The four spectrum modes and the meters reach down into the lower half of the box (a
# display squashed into a strip at its top leaves that half dark).
full=$(awk '$1 == "mode" && $4 > 10' <<<"$result" | wc -l)
if [ "$full" -ge 5 ]; then echo "ok: $full modes fill the display"; else echo "FAIL: $full modes fill the display"; fail=1; fi
# The four spectrum modes (the first clicks from the meters): the tone's bar or its peak
# reaches the box's top four rows (a bar of sixteen one-pixel spots stops at its middle).
top=$(awk '$1 == "mode" && $2 <= 4 && $5 > 0' <<<"$result" | wc -l)
if [ "$top" = 4 ]; then echo "ok: the spectrum reaches the box's top in 4 modes"; else echo "FAIL: the spectrum reaches the box's top in $top of 4 modes"; fail=1; fi
/usr/bin/python3 - "$work/wave.ppm" <<'PY' || fail=1
import sys
import numpy as np

with open(sys.argv[1], "rb") as f:
    data = f.read()
fields, at = [], 0
while len(fields) < 4:
    while data[at : at + 1].isspace():
        at += 1
    end = at
    while not data[end : end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
w, h = int(fields[1]), int(fields[2])
picture = np.frombuffer(data[at + 1 : at + 1 + w * h * 3], np.uint8).reshape(h, w, 3)
# The wave's dots are the bright ones (the field and its frames are darker); the box's
# edge is left out.
dots = (picture.max(axis=2) > 140)[1:-1, 1:-1].sum(axis=1)
away = np.abs(np.arange(1, h - 1) - h // 2)
near, far = dots[away <= 5].sum(), dots[away > 5].sum()
print("oscilloscope: %d dots within five rows of the middle, %d further out" % (near, far))
if near < w // 2 or far > near // 10:
    sys.exit("FAIL: the oscilloscope does not draw the quiet tone")
PY
[ $fail = 0 ] || { echo "FAIL"; exit 1; }
echo "PASS"
