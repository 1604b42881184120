#!/usr/bin/python3
# Compares what the file device wrote with the title that was played:
#   compare_played.py <source.wav> <output folder> <least seconds played>
# The first sound written must be the title's first sample, and every 50 ms of the sound
# up to where it ends must be the source's 50 ms at the same distance from the start
# (within 1 ms) with a correlation above 0.99: a gap, a skip or a wrong start fails.
import glob
import sys
import wave

import numpy as np


def first_channel(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnframes() == 0:
            return np.zeros(0)
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        return data.reshape(-1, w.getnchannels())[:, 0].astype(float) / 32768


source = first_channel(sys.argv[1])
least = float(sys.argv[3])
outputs = [first_channel(p) for p in sorted(glob.glob(sys.argv[2] + "/*.wav"))]
heard = [o for o in outputs if o.size and np.max(np.abs(o)) > 1e-3]
if len(heard) != 1:
    print(f"{len(heard)} of {len(outputs)} output files hold sound; one was expected")
    sys.exit(1)
out = heard[0]
loud = np.nonzero(np.abs(out) > 1e-3)[0]
out = out[loud[0]:loud[-1] + 1]
played = len(out) / 44100
print(f"played {played:.2f} s")
if played < least:
    print(f"FAIL: less than {least} s played")
    sys.exit(1)
step = 2205
bad = 0
for k in range(len(out) // step):
    piece = out[k * step:(k + 1) * step]
    # Search the source around where this piece belongs.
    lo = max(0, k * step - 4410)
    ref = source[lo:k * step + step + 4410]
    corr = np.correlate(ref, piece, "valid")
    j = int(np.argmax(corr))
    r = corr[j] / np.sqrt(np.sum(piece ** 2) * np.sum(ref[j:j + step] ** 2) + 1e-12)
    at = (lo + j - k * step) / 44.1
    if r < 0.99 or abs(at) > 1.0:
        print(f"at {k * 0.05:.2f} s of the play: source {at:+.1f} ms away, correlation {r:.3f}")
        bad += 1
if bad:
    print(f"FAIL: {bad} pieces of 50 ms differ from the title")
    sys.exit(1)
print("the title was heard from its start, whole")
