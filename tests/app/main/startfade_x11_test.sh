#!/usr/bin/env bash
# Start Fade on the real window: deck 1 plays a low tone, deck 2 holds a high one; a click
# on the cross-fade panel's Start Fade button fades deck 1 out and deck 2 in, and the
# automatic-play switch then shows off again. The file device's sound must be the low tone
# alone, then the high tone coming in while the low one goes, then the high tone alone.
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
printf '%s\r\n' "$work/alpha.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
printf '%s\r\n' "$work/bravo.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERB.LST"

checks_playing=("framed $("$probe" rect btnPlay1)" "plain $("$probe" rect btnPlay2)")
checks_faded=("plain $("$probe" rect btnAutoFade)")

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  grab() { import -depth 8 -window "$window" "$work/grabs/$1.ppm"; }
  for i in $(seq 1 300); do
    grep -q "alpha.wav" "$work/program.log" && grep -q "bravo.wav" "$work/program.log" && break
    sleep 0.1
  done
  sleep 1
  click btnPlay1
  sleep 2
  grab playing
  click btnStartFade
  sleep 6
  grab faded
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
check playing "${checks_playing[@]}"
check faded "${checks_faded[@]}"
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
low, high = levels(first, rate, 440, rate // 10), levels(first, rate, 1000, rate // 10)
heard_low, heard_high = np.flatnonzero(low > -20), np.flatnonzero(high > -20)
if not heard_low.size or not heard_high.size:
    sys.exit("FAIL: the tones were not both heard (%d and %d pieces)" % (heard_low.size, heard_high.size))
full = np.median(low[heard_low[0] + 1 : heard_high[0] - 1])
alone = np.flatnonzero((high > full - 3) & (low < high - 40))
print("low tone from %.1f s, high tone from %.1f s, high alone for %.1f s" % (heard_low[0] / 10, heard_high[0] / 10, alone.size / 10))
fails = []
if not heard_low[0] + 15 < heard_high[0]:
    fails.append("the low tone did not play alone first")
# The fade takes three seconds: both sound while it runs, then the high tone alone.
overlap = np.flatnonzero((low > -40) & (high > -40))
if overlap.size < 5:
    fails.append("the decks did not cross-fade")
if alone.size < 10 or (overlap.size and alone[0] < overlap[-1]):
    fails.append("the low tone did not end under the high one")
for f in fails:
    print("FAIL: " + f)
sys.exit(1 if fails else 0)
PY
[ $fail = 0 ] || { cat "$work/program.log"; exit 1; }
