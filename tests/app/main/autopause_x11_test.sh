#!/usr/bin/env bash
# Automatic play with a title paused on the other deck, on the real window from fresh
# settings. Deck 1's list holds an 8-second low tone and a middle tone after it, deck 2's a
# high tone. The DJ plays deck 2 and pauses it, switches Auto Play Mode on (no deck plays:
# the paused one stays where it is) and plays deck 1, which becomes the deck that plays out.
# The file device's sound must change from the low tone to the high one with a cross-fade:
# both heard together for a second or more, the high tone (the paused deck) the one that
# comes in, not deck 1's next title.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -n -r 44100 -c 2 -b 16 "$work/low.wav" synth 8 sine 440 vol 0.5 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/middle.wav" synth 8 sine 700 vol 0.5 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/high.wav" synth 30 sine 1000 vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n%s\r\n' "$work/low.wav" "$work/middle.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
printf '%s\r\n' "$work/high.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERB.LST"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do
    grep -q "low.wav" "$work/program.log" && grep -q "high.wav" "$work/program.log" && break
    sleep 0.1
  done
  sleep 1
  click btnPlay2
  sleep 1
  click btnPlay2
  sleep 0.5
  click btnAutoFade
  sleep 0.5
  click btnPlay1
  sleep 9
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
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
first = data[:, 0].astype(float) / 32768
step = rate // 10
low, middle, high = (levels(first, rate, hz, step) for hz in (440, 700, 1000))
heard_low = np.flatnonzero(low > -20)
if not heard_low.size:
    sys.exit("FAIL: the low tone was not heard")
start, end = heard_low[0], heard_low[-1]
# The high tone's play before its pause, then its return once the low tone plays.
paused = np.flatnonzero(high[:start] > -30)
back = [i for i in np.flatnonzero(high > -30) if i > start]
print("low tone %.1f-%.1f s, high tone heard %.1f s before its pause, back at %s s, middle tone %s"
      % (start / 10, end / 10, paused.size / 10, "%.1f" % (back[0] / 10) if back else "never",
         "heard" if (middle > -30).any() else "not heard"))
fails = []
if paused.size < 5:
    fails.append("the high tone did not play before its pause")
if not back:
    fails.append("the paused deck never came in")
else:
    both = np.flatnonzero((low[back[0]:] > -40) & (high[back[0]:] > -40))
    if both.size < 10:
        fails.append("no cross-fade: the tones sounded together for %.1f s" % (both.size / 10))
    if (middle[start:back[0] + 30] > -30).any():
        fails.append("deck 1's next title played in place of the paused deck")
# The longest silence from the low tone's start to a second after its end, for the record:
# a hard cut leaves one, but so does a device that misses its time on a busy machine; the
# checks above tell the cut (the tones never sound together).
sound = np.abs(first[start * step : (end + 10) * step])
quiet = np.concatenate(([0], (sound <= 1e-3).astype(np.int8), [0]))
edges = np.flatnonzero(np.diff(quiet))
runs = edges[1::2] - edges[::2]
longest = int(runs.max()) if runs.size else 0
print("the longest silence through the change: %.1f ms" % (1000 * longest / rate))
for f in fails:
    print("FAIL: " + f)
sys.exit(1 if fails else 0)
PY
[ $fail = 0 ] || { cat "$work/program.log"; exit 1; }
echo PASS
