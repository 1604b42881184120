#!/usr/bin/env bash
# A start on the settings an earlier run kept, on a virtual X display: the language chosen
# then (the tests' language, whose texts are "L" and their number, in the program folder's
# "Locales") and the sound devices chosen then (the decks on the null device, player B and
# the monitor on the file device, monitoring on with the devices' delays measured).
#   - The play button's hint is the kept language's text as the window first shows.
#   - MON A clicked, then deck 1's play: the monitor's device (the file device) plays deck 1's
#     title.
#   - Deck 2's play: player B's device writes deck 2's title.
set -uo pipefail
program=$1 probe=$2 language=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo sox python3
. "$here/x11/noise_title.sh" 4
# The program's folder as an installation holds it, with the language library in it: the
# program itself linked, its libraries and skins beside it.
bin=$(cd "$(dirname "$program")" && pwd)
mkdir -p "$work/program/Locales"
ln "$program" "$work/program/tollimar" 2>/dev/null || cp "$program" "$work/program/tollimar"
for f in "$bin"/*.so "$bin/SKINS"; do ln -s "$f" "$work/program/"; done
ln -s "$(realpath "$language")" "$work/program/Locales/"
general='Software\Drennic\TOLLIMAR\General'
"$probe" set "$general" Language "$(basename "$language")"
"$probe" set 'Software\Drennic\Sound' Output null
"$probe" setint "$general" DevPlayerA 0
"$probe" setint "$general" DevPlayerB 1
"$probe" setint "$general" DevMonitor 1
"$probe" set "$general" MonitorEnabled 1
for device in "Null device" "File device"; do
  "$probe" setfloat 'Software\Drennic\TOLLIMAR\Devices\DirectSound Driver' "$device" 0
done
# Deck 2's title: another noise, told apart from deck 1's.
sox -n -r 44100 -c 2 -b 16 "$work/title2.wav" synth 4 pinknoise vol 0.5 2>/dev/null
printf '%s\r\n' "$work/title.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
printf '%s\r\n' "$work/title2.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERB.LST"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$work/program/tollimar" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "title2.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  read -r x y w h < <("$probe" rect btnPlay1)
  for try in 1 2 3; do
    xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2 + try))
    for i in $(seq 1 30); do
      hint=$(xdotool search --onlyvisible --name "^L3000$" 2>/dev/null | head -1)
      [ -n "$hint" ] && break 2
      sleep 0.1
    done
  done
  echo "hint: ${hint:+L3000}"
  for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in Play-Pause*) echo "hint: Play-Pause" ;; esac
  done
  click btnMonitorPlayer11
  sleep 0.5
  click btnPlay1
  sleep 1.5
  click btnPlay1
  click btnPlay2
  sleep 1.5
  click btnPlay2
  sleep 0.5
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
[ "$(sed -n "s/^hint: //p" <<<"$result")" = L3000 ] && echo "ok: the play button's hint is the kept language's" ||
  { echo "FAIL: the play button's hint: $(sed -n "s/^hint: //p" <<<"$result" | tr '\n' ' ')"; fail=1; }
# The file device is one device: the monitor's and player B's sound both land in what it
# writes. Each title's start must be heard there.
/usr/bin/python3 - "$work/out" "$work/title.wav" "$work/title2.wav" <<'PY' || fail=1
import glob, sys, wave
import numpy as np

def first_channel(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        return data.reshape(-1, w.getnchannels())[:, 0].astype(float) / 32768 if data.size else np.zeros(0)

def best_match(out, head):
    """The highest correlation of the head with a piece of the output, over every offset."""
    n = 1 << int(np.ceil(np.log2(out.size + head.size)))
    dots = np.fft.irfft(np.fft.rfft(out, n) * np.conj(np.fft.rfft(head, n)), n)[:out.size - head.size + 1]
    energy = np.convolve(out ** 2, np.ones(head.size), "valid")
    return float(np.max(dots / np.sqrt(np.maximum(energy, 1e-12) * np.dot(head, head))))

outputs = [first_channel(p) for p in sorted(glob.glob(sys.argv[1] + "/*.wav"))]
outputs = [o for o in outputs if o.size > 4410]
fail = False
for title in sys.argv[2:]:
    head = first_channel(title)[:4410]
    r = max((best_match(o, head) for o in outputs), default=0.0)
    name = title.rsplit("/", 1)[-1]
    print(("ok: " if r > 0.99 else "FAIL: ") + f"{name}: its start heard (correlation {r:.3f})")
    fail |= r <= 0.99
sys.exit(1 if fail else 0)
PY
exit $fail
