#!/usr/bin/env bash
# Shuffle through more than one round of automatic play, on the real window. The wait list
# feeds both decks with five two-second titles, each a tone of its own; the fade time kept
# in the settings is one second (the default three would fade each title out as it
# starts). The DJ switches shuffle and both decks' loop on, plays deck 1 and switches Auto
# Play Mode on. Heard in the file device's sound: the first five titles played are the
# five titles once each, and so are the next five; the list kept at close holds the five
# in a new order.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo sox
data=$XDG_DATA_HOME/tollimar/DATA
mkdir -p "$data" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' ShowWaitList 1
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FadeTime 1000
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
: >"$data/PLAYERA.LST"
: >"$data/PLAYERB.LST"
for k in 1 2 3 4 5; do
  sox -n -r 44100 -c 2 -b 16 "$work/title$k.wav" synth 2 sine $((300 + 200 * k)) vol 0.5 2>/dev/null
  printf '%s\r\n' "$work/title$k.wav" >>"$data/PLAYERB.LST"
done
cp "$data/PLAYERB.LST" "$work/written.lst"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do
    [ "$(grep -c "title[1-5].wav" "$work/program.log")" -ge 2 ] && break
    sleep 0.1
  done
  sleep 1
  for button in btnShuffle2 btnLoop1 btnLoop2; do
    click $button
    sleep 0.3
  done
  click btnPlay1
  sleep 0.5
  click btnAutoFade
  sleep 15
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
/usr/bin/python3 - "$work/out" "$work/written.lst" "$data/PLAYERB.LST" <<'PY' || fail=1
import glob, os, sys, wave
import numpy as np

path = max(glob.glob(os.path.join(sys.argv[1], "*.wav")), key=os.path.getsize)
with wave.open(path) as w:
    rate, channels = w.getframerate(), w.getnchannels()
    data = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, channels)
first = data[:, 0].astype(float) / 32768
# The title heard in each tenth of a second: the strongest tone, when one is loud enough.
step = rate // 10
tones = {300 + 200 * k: k for k in range(1, 6)}
played = []
for at in range(0, len(first) - step + 1, step):
    spectrum = np.abs(np.fft.rfft(first[at : at + step] * np.hanning(step)))
    hz = int(round(np.argmax(spectrum) * rate / step / 100) * 100)
    title = tones.get(hz) if spectrum.max() > 100 else None
    if title and (not played or played[-1] != title):
        played.append(title)
print("played: " + " ".join("title%d" % t for t in played))
fails = []
if len(played) < 10:
    fails.append("%d titles played, not two rounds" % len(played))
else:
    for round, titles in ((1, played[:5]), (2, played[5:10])):
        if sorted(titles) != [1, 2, 3, 4, 5]:
            fails.append("round %d played %s" % (round, titles))

def paths(name):
    with open(name, encoding="latin-1") as f:
        return [line.split("|")[0].strip() for line in f if line.strip()]

written, saved = paths(sys.argv[2]), paths(sys.argv[3])
print("kept order: " + " ".join(p.rsplit("/", 1)[-1] for p in saved))
if sorted(saved) != sorted(written) or saved == written:
    fails.append("the list kept is not the titles in a new order")
for f in fails:
    print("FAIL: " + f)
sys.exit(1 if fails else 0)
PY
[ $fail = 0 ] || { cat "$work/program.log"; exit 1; }
echo PASS
