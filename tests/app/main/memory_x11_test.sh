#!/usr/bin/env bash
# An hour of automatic play in the real window, its resident memory watched: both decks'
# lists hold short titles that sox made, deck 1 plays and Auto Play Mode hands from deck to
# deck through the lists, with the file device as the output running twenty times as fast
# as its rate (MM_SOUND_SPEED), so that the hour takes three minutes. The program's resident
# memory (VmRSS) is read every few seconds beside the time the device has played (the size
# of its files); after the first five minutes of playing, when the decks, the skin and the
# caches have what they keep, it must stay flat: a cache or a leak that grows with playing
# time fails here. The DJ opens and closes the options dialog now and then: each closed
# window's widget and picture stayed in memory (2.3 MB a time). The device's sound must be
# playing all along, an hour of it.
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
# An hour played, or five minutes of the clock on a machine too busy for the speed.
export PLAY_SECONDS=${MM_MEMORY_PLAY_SECONDS:-3600} RUN_SECONDS=300 MM_SOUND_SPEED=${MM_MEMORY_SPEED:-20}

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do grep -q "A1.wav" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  # System, Options... from the title bar'"'"'s menu, and Escape: the dialog comes and goes.
  options() {
    local d= i X Y
    click ImgTitleBar 3
    [ "$(await_menu $pid $window 20)" -gt 0 ] || { echo "no menu"; return; }
    eval "$(xdotool getmouselocation --shell)"
    xdotool mousemove $((X + 30)) $((Y + 28))
    sleep 0.3
    xdotool mousemove $((X + 185)) $((Y + 28)) click 1
    for i in $(seq 1 100); do
      d=$(xdotool search --onlyvisible --name "^Korvana - Options$" 2>/dev/null | head -1)
      [ -n "$d" ] && break
      sleep 0.1
    done
    [ -n "$d" ] || { echo "no options dialog"; return; }
    sleep 0.3
    xdotool windowfocus --sync "$d" 2>/dev/null
    xdotool key Escape
    sleep 0.5
    echo "options $(date +%s)" >>"$work/options.txt"
  }
  click btnPlay1
  sleep 1
  click btnAutoFade
  # What the first showings keep (the dialog'"'"'s pictures and fonts) is kept before the watch.
  options
  options
  start=$(date +%s)
  played=0
  while [ $played -lt $PLAY_SECONDS ] && [ $(($(date +%s) - start)) -lt $RUN_SECONDS ]; do
    played=$(stat -c %s "$work"/out/*.wav 2>/dev/null | awk "{s += \$1} END {print int(s / 176400)}")
    echo "$(($(date +%s) - start)) $(awk "/^VmRSS:/ {print \$2}" /proc/$pid/status) $played" >>"$work/rss.txt"
    # Now and then the DJ opens the options and closes them again.
    [ $(((played / 60) % 3)) = 0 ] && options
    sleep 3
  done
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
/usr/bin/python3 - "$work/rss.txt" "$work/out" "$work/options.txt" <<'PY' || fail=1
import glob, os, sys, wave
import numpy as np

samples = np.loadtxt(sys.argv[1], ndmin=2)
kb, played = samples[:, 1] / 1024.0, samples[:, 2]
print("resident memory (MB) by minute played: " + " ".join("%.0f:%.1f" % (p / 60, m) for p, m in zip(played, kb)))
fails = []
warm = played >= 300
if warm.sum() < 10:
    fails.append("too few samples after the first five minutes of playing")
else:
    t, m = played[warm], kb[warm]
    slope = np.polyfit(t, m, 1)[0] * 600.0
    growth = m[-3:].mean() - m[:3].mean()
    print("after the first five minutes: %.2f MB in ten minutes, %.1f MB over %.0f minutes played"
          % (slope, growth, (t[-1] - t[0]) / 60))
    # A program that holds what it has grows by less than a megabyte over the run; the
    # growth this guards against was about forty megabytes in ten minutes of two decks.
    if slope > 1.0 or growth > 2.5:
        fails.append("resident memory grows with playing time")
path = max(glob.glob(os.path.join(sys.argv[2], "*.wav")), key=os.path.getsize)
with wave.open(path) as w:
    rate, channels, frames = w.getframerate(), w.getnchannels(), w.getnframes()
# The hour's samples (600 MB) are mapped, not read into memory: the data chunk's place.
with open(path, "rb") as f:
    f.seek(12)
    while True:
        head = f.read(8)
        size = int.from_bytes(head[4:], "little")
        if head[:4] == b"data":
            break
        f.seek(size + (size & 1), 1)
    offset = f.tell()
seconds = frames // rate
first = np.memmap(path, np.int16, "r", offset, (frames, channels))[: seconds * rate, 0].reshape(seconds, rate)
# The loudest sample of each second, of the first channel.
level = np.maximum(first.max(axis=1).astype(int), -first.min(axis=1).astype(int))
heard = np.flatnonzero(level > 1000)
playing = heard.size
print("the device wrote %d s, %d s of them playing" % (len(level), playing))
shown = sum(1 for _ in open(sys.argv[3])) if os.path.exists(sys.argv[3]) else 0
print("the options dialog came and went %d times" % shown)
if shown < 6:
    fails.append("the options dialog came and went only %d times" % shown)
if len(level) < 3000:
    fails.append("the device played %d s, not an hour" % len(level))
if playing < 0.9 * len(level):
    fails.append("the decks did not play all along (%d s of %d)" % (playing, len(level)))
for f in fails:
    print("FAIL: " + f)
sys.exit(1 if fails else 0)
PY
[ $fail = 0 ] || { tail -n 40 "$work/program.log"; exit 1; }
