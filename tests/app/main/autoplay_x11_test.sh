#!/usr/bin/env bash
# Shuffle and the gain control on the real window. Deck 1's list holds a quiet tone and
# eight short titles; the mixer and the dynamics panel are shown (Alt+M, Alt+K), the
# panel's gain-control switch is clicked on, then deck 1's shuffle button, then play, then
# Auto Play Mode. The deck list saved at close must hold the same titles in a new order
# with the loaded one first; the file device's sound must hold the quiet tone at its own
# level before Auto Play Mode and raised by the gain control after, and the settings keep the
# switch on.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo import sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out" "$work/grabs"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
list=$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST
sox -n -r 44100 -c 2 -b 16 "$work/quiet.wav" synth 60 sine 440 vol 0.05 2>/dev/null
printf '%s\r\n' "$work/quiet.wav" >"$list"
for k in 1 2 3 4 5 6 7 8; do
  sox -n -r 44100 -c 2 -b 16 "$work/title$k.wav" synth 1 sine $((600 + 100 * k)) vol 0.5 2>/dev/null
  printf '%s\r\n' "$work/title$k.wav" >>"$list"
done
cp "$list" "$work/written.lst"
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
export DYNAMICS_SHOWN="dynamics $("$probe" rect DynamicsPanel)" GAIN_LAMP_LIT="lit $("$probe" rect imgAGCEnabled)"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do
    grep -q "quiet.wav" "$work/program.log" && break
    sleep 0.1
  done
  sleep 1
  chord alt m
  sleep 0.5
  # Alt+K shows the dynamics panel; the gain-control switch is clicked once it is seen,
  # until its lamp is lit.
  act_until dynamics "$DYNAMICS_SHOWN" chord alt k
  act_until switched "$GAIN_LAMP_LIT" click btnAGCEnable
  click btnShuffle1
  sleep 0.5
  click btnPlay1
  sleep 5
  click btnAutoFade
  sleep 8
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
/usr/bin/python3 - "$work/written.lst" "$list" <<'PY' || fail=1
import sys

def paths(name):
    with open(name, encoding="latin-1") as f:
        return [line.split("|")[0].strip() for line in f if line.strip()]

written, saved = paths(sys.argv[1]), paths(sys.argv[2])
print("saved order: " + " ".join(p.rsplit("/", 1)[-1] for p in saved))
fails = []
if sorted(p.upper() for p in saved) != sorted(p.upper() for p in written):
    fails.append("the saved list does not hold the titles once each")
elif saved[0].upper() != written[0].upper():
    fails.append("the loaded title is not first")
elif [p.upper() for p in saved] == [p.upper() for p in written]:
    fails.append("shuffle left the order as it was")
for f in fails:
    print("FAIL: " + f)
sys.exit(1 if fails else 0)
PY
/usr/bin/python3 - "$work/out" <<'PY' || fail=1
import glob, os, sys, wave
import numpy as np

def levels(samples, rate, hz, step):
    """The level (dB full scale) of the tone at hz in every piece of step samples."""
    t = np.arange(step) / rate
    ref_c, ref_s = np.cos(2 * np.pi * hz * t), np.sin(2 * np.pi * hz * t)
    window = np.hanning(step)
    out = []
    for at in range(0, len(samples) - step + 1, step):
        piece = samples[at : at + step] * window
        out.append(20 * np.log10(max(2 * np.hypot(piece @ ref_c, piece @ ref_s) / window.sum(), 1e-9)))
    return np.array(out)

path = max(glob.glob(os.path.join(sys.argv[1], "*.wav")), key=os.path.getsize)
with wave.open(path) as w:
    rate, channels = w.getframerate(), w.getnchannels()
    data = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, channels)
tone = levels(data[:, 0].astype(float) / 32768, rate, 440, rate // 10)
heard = np.flatnonzero(tone > -60)
if heard.size < 100:
    sys.exit("FAIL: the quiet tone was heard for %.1f s only" % (heard.size / 10))
first, last = heard[0], heard[-1]
before = np.median(tone[first + 10 : first + 40])
after = np.median(tone[last - 30 : last - 5])
print("the quiet tone at %.1f dB before Auto Play Mode, %.1f dB at its end" % (before, after))
fails = []
own = 20 * np.log10(0.05)
if abs(before - own) > 7:
    fails.append("the tone did not play at about its own level before Auto Play Mode")
if after < before + 8:
    fails.append("the gain control did not raise the quiet tone in Auto Play Mode")
for f in fails:
    print("FAIL: " + f)
sys.exit(1 if fails else 0)
PY
enabled=$("$probe" get 'Software\Drennic\TOLLIMAR\General' DynamicsEnabled)
[ "$enabled" = 1 ] || { echo "FAIL: the gain control is stored as switched '${enabled:-nowhere}'"; fail=1; }
[ $fail = 0 ] || { cat "$work/program.log"; exit 1; }
