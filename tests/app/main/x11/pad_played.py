#!/usr/bin/python3
# Checks a pad fired over a playing deck in what the file device wrote:
#   pad_played.py <output folder> <deck Hz> <pad Hz> <pad seconds>
# The largest file's first channel, in 50 ms windows: the pad's tone must sound in one run
# as long as the pad (within 0.1 s), at one level, and the deck's tone at its own level in
# every window of that run and in the half second on each side of it.
import glob
import os
import sys
import wave

import numpy as np

STEP_S = 0.05


def first_channel(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        return rate, data.reshape(-1, w.getnchannels())[:, 0].astype(float) / 32768


def level(piece, hz, rate):
    t = np.arange(len(piece)) / rate
    return 2 * abs(np.dot(piece, np.exp(-2j * np.pi * hz * t))) / len(piece)


def main():
    folder, deck_hz, pad_hz, pad_s = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    files = glob.glob(os.path.join(folder, "*.wav"))
    if not files:
        print("no file written")
        return 1
    rate, x = first_channel(max(files, key=os.path.getsize))
    n = int(rate * STEP_S)
    windows = [x[i:i + n] for i in range(0, len(x) - n + 1, n)]
    deck = np.array([level(w, deck_hz, rate) for w in windows])
    pad = np.array([level(w, pad_hz, rate) for w in windows])
    on = np.flatnonzero(pad > 0.05)
    if len(on) == 0:
        print("the pad is not heard")
        return 1
    first, last = on[0], on[-1]
    if len(on) != last - first + 1:
        print(f"the pad is heard in pieces: windows {on.tolist()}")
        return 1
    seconds = (last - first + 1) * STEP_S
    if abs(seconds - pad_s) > 0.1:
        print(f"the pad sounds {seconds:.2f} s, not {pad_s} s")
        return 1
    inner = pad[first + 1:last]
    if inner.max() - inner.min() > 0.1 * inner.max():
        print(f"the pad's level wanders: {inner.min():.3f} .. {inner.max():.3f}")
        return 1
    around = deck[max(first - 10, 0):last + 11]
    full = np.median(deck[deck > 0.05]) if (deck > 0.05).any() else 0
    if full == 0 or (np.abs(around[1:-1] - full) > 0.1 * full).any():
        print(f"the deck's tone does not go on at {full:.3f} around the pad: {np.round(around, 3).tolist()}")
        return 1
    print(f"pad heard {seconds:.2f} s at {inner.mean():.3f}, the deck at {full:.3f} throughout")
    return 0


sys.exit(main())
