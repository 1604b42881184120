#!/usr/bin/env bash
# A long run of automatic play in the real window, its resident memory watched: both decks'
# lists hold short titles that sox made, deck 1 plays and Auto Play Mode hands from deck to
# deck through the lists for about three minutes, with the file device as the output. The
# program's resident memory (VmRSS) is read every few seconds; after the first minute, when
# the decks, the skin and the caches have what they keep, it must stay flat: a cache or a
# leak that grows with playing time fails here. The device's sound must be playing all along.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool sox
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
for deck in A B; do
  : >"$XDG_DATA_HOME/tollimar/DATA/PLAYER$deck.LST"
  for k in 1 2 3 4 5 6; do
    title=$work/$deck$k.wav
    sox -n -r 44100 -c 2 -b 16 "$title" synth 15 sine $((300 + 60 * k)) sine $((500 + 70 * k)) vol 0.4 2>/dev/null
    printf '%s\r\n' "$title" >>"$XDG_DATA_HOME/tollimar/DATA/PLAYER$deck.LST"
  done
done
export RUN_SECONDS=${MM_MEMORY_RUN_SECONDS:-170}

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "A1.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  click btnPlay1
  sleep 1
  click btnAutoFade
  start=$(date +%s)
  while [ $(($(date +%s) - start)) -lt $RUN_SECONDS ]; do
    echo "$(($(date +%s) - start)) $(awk "/^VmRSS:/ {print \$2}" /proc/$pid/status)" >>"$work/rss.txt"
    sleep 5
  done
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
/usr/bin/python3 - "$work/rss.txt" "$work/out" <<'PY' || fail=1
import glob, os, sys, wave
import numpy as np

samples = np.loadtxt(sys.argv[1], ndmin=2)
seconds, kb = samples[:, 0], samples[:, 1] / 1024.0
print("resident memory (MB) by second: " + " ".join("%d:%.1f" % (s, m) for s, m in zip(seconds, kb)))
fails = []
warm = seconds >= 60
if warm.sum() < 10:
    fails.append("too few samples after the first minute")
else:
    t, m = seconds[warm], kb[warm]
    slope = np.polyfit(t, m, 1)[0] * 60.0
    growth = m[-3:].mean() - m[:3].mean()
    print("after the first minute: %.2f MB a minute, %.1f MB over %.0f s" % (slope, growth, t[-1] - t[0]))
    # A program that holds what it has grows by less than a megabyte over the run; the
    # leak this guards against grew by about four megabytes a minute.
    if slope > 1.0 or growth > 2.5:
        fails.append("resident memory grows with playing time")
path = max(glob.glob(os.path.join(sys.argv[2], "*.wav")), key=os.path.getsize)
with wave.open(path) as w:
    rate, channels = w.getframerate(), w.getnchannels()
    data = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, channels)
level = np.array([np.abs(data[i : i + rate, 0].astype(float)).max() for i in range(0, len(data) - rate + 1, rate)])
heard = np.flatnonzero(level > 1000)
playing = heard.size
print("the device wrote %d s, %d s of them playing" % (len(level), playing))
if playing < seconds[-1] - 10:
    fails.append("the decks did not play all along (%d s of %d)" % (playing, seconds[-1]))
for f in fails:
    print("FAIL: " + f)
sys.exit(1 if fails else 0)
PY
[ $fail = 0 ] || { tail -n 40 "$work/program.log"; exit 1; }
