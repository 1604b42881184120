#!/usr/bin/python3
# Reads what the file device wrote while the player's buttons were clicked, and tells from
# it what each click did:
#   played_places.py <output folder> <sweep start Hz> <Hz per second> <tone B Hz> <phases>
# The first title is a linear sweep, so the pitch heard names the place in it; the second
# is a steady tone. <phases> lists the clicks' phases as name:seconds from the first
# sound on (the play click). Each phase is checked away from its edges; the phases that
# start with a change the sound shows (silence, the other title) are lined up with it.
# Prints one line per phase, "name ok" or "name FAIL: why".
import glob
import os
import sys
import wave

import numpy as np

RATE = 44100
STEP = RATE // 10
folder, sweep_start, sweep_rate, tone_b = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
phases = []
at = 0.0
for item in sys.argv[5].split():
    name, seconds = item.split(":")
    phases.append((name, at, at + float(seconds)))
    at += float(seconds)

path = max(glob.glob(folder + "/*.wav"), key=os.path.getsize)
with wave.open(path) as w:
    data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
    sound = data.reshape(-1, w.getnchannels())[:, 0].astype(float) / 32768


# Per tenth of a second: None for silence, "B" for the second title, else the place in
# the sweep in seconds.
def heard(piece):
    if np.max(np.abs(piece)) < 0.01:
        return None
    spectrum = np.abs(np.fft.rfft(piece * np.hanning(piece.size)))
    hz = np.argmax(spectrum) * RATE / piece.size
    if abs(hz - tone_b) < 60:
        return "B"
    return (hz - sweep_start) / sweep_rate


track = [heard(sound[i:i + STEP]) for i in range(0, sound.size - STEP + 1, STEP)]
first = next((i for i, h in enumerate(track) if h is not None), None)
if first is None:
    print("nothing FAIL: no sound was written")
    sys.exit(0)


def window(start, end):
    """What was heard from start to end (seconds after the first sound)."""
    a, b = first + int(round(start * 10)), first + int(round(end * 10))
    return track[max(a, 0):max(b, 0)]


def places(items):
    return [h for h in items if h is not None and h != "B"]


# A phase that begins with a change the sound shows is lined up with that change (the
# clicks' own delays add up), looked for 0.6 s around where it was expected.
def kind(h):
    return "silence" if h is None else ("B" if h == "B" else "A")


shift = 0.0
for name, start, end in phases:
    a = first + int(round((start + shift) * 10))
    before = kind(track[a - 4]) if a - 4 >= 0 and a - 4 < len(track) else None
    for d in range(-6, 7):
        i = a + d
        if 1 <= i < len(track) and kind(track[i - 1]) == before and kind(track[i]) != before:
            shift += d / 10
            break
    begin, finish = start + shift + 0.4, end + shift - 0.25
    seen = window(begin, finish)
    what = name.split("-")[0]
    report = name + " ok"
    if what in ("pause", "cue", "idle"):
        if any(h is not None for h in seen):
            report = f"{name} FAIL: sound where none belongs: {seen}"
    elif what == "next":
        if not seen or any(h != "B" for h in seen):
            report = f"{name} FAIL: not the second title: {seen}"
    else:
        p = places(seen)
        if len(p) < len(seen) or len(p) < 3:
            report = f"{name} FAIL: not the first title throughout: {seen}"
        elif what in ("play", "resume", "previous", "cueplay", "replay"):
            # Played on at its own pace, from where the phase says.
            rate = (p[-1] - p[0]) / ((len(p) - 1) / 10)
            expect = {"play": 0.4, "previous": 0.4}.get(what)
            if not 0.8 < rate < 1.25:
                report = f"{name} FAIL: played at {rate:.2f} of its pace: {p}"
            elif expect is not None and abs(p[0] - expect) > 0.3:
                report = f"{name} FAIL: started at {p[0] - 0.4:.2f} s, not at the title's start"
            elif what == "resume" and abs(p[0] - 0.4 - last_place) > 0.35:
                report = f"{name} FAIL: went on from {p[0] - 0.4:.2f} s, stopped at {last_place:.2f} s"
            elif what == "cueplay" and p[0] - 0.4 > last_place + 0.35:
                # From the cue point: where the title last started playing (after a
                # drop-out the channel starts again where it was), never beyond the
                # place the cue button stopped.
                report = f"{name} FAIL: went on from {p[0] - 0.4:.2f} s, beyond {last_place:.2f} s"
        elif what in ("seekforward", "seekbackward"):
            # The seek loops a snippet of the place it has reached: the place is read from
            # half a second of it.
            step = (np.mean(p[-5:]) - np.mean(p[:5])) * (1 if what == "seekforward" else -1)
            if len(p) < 10 or step < 0.08:
                report = f"{name} FAIL: did not step the right way: {p}"
    # Where the first title was last heard in this phase.
    tail = places(window(begin, end + shift + 0.1))
    if tail:
        last_place = tail[-1]
    print(report)
