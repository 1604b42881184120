#!/usr/bin/python3
# Checks a pad that plays a loop copied from a deck in what the file device wrote:
#   pad_loop.py <section.wav> <output folder> <least loops>
# section.wav is the deck title's loop section, cut by sox. The last stretch of sound in an
# output file (after at least 0.3 s of quiet) must be the section from its first sample on,
# played over and over: every 50 ms of it the section's sound at the place the loop has
# reached, at one gain, for at least <least loops> rounds.
import glob
import sys
import wave

import numpy as np

RATE = 44100
STEP = RATE // 20
SLACK = RATE * 2 // 1000


def first_channel(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnframes() == 0:
            return np.zeros(0)
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        return data.reshape(-1, w.getnchannels())[:, 0].astype(float) / 32768


def last_run(x):
    """The last stretch of sound after 0.3 s of quiet or more (or from the start)."""
    loud = np.flatnonzero(np.abs(x) > 1e-3)
    if loud.size == 0:
        return np.zeros(0)
    gaps = np.flatnonzero(np.diff(loud) > RATE * 3 // 10)
    start = loud[gaps[-1] + 1] if gaps.size else loud[0]
    return x[start:loud[-1] + 1]


def check(run, section, least):
    n = section.size
    if run.size < least * n:
        return f"{run.size / RATE:.2f} s of sound, less than {least} rounds of the {n / RATE:.2f} s loop"
    tiled = np.concatenate((section, section, section))
    spectrum = np.fft.rfft(tiled, 2 * tiled.size)
    gains = []
    for at in range(0, run.size - STEP - SLACK, STEP):
        w = run[at:at + STEP]
        corr = np.fft.irfft(spectrum * np.conj(np.fft.rfft(w, 2 * tiled.size)))[:tiled.size - STEP]
        lag = int(np.argmax(corr))
        phase = at % n
        off = min((lag - phase) % n, (phase - lag) % n)
        if off > SLACK:
            return f"at {at / RATE:.3f} s the pad plays the section's {lag % n / RATE:.3f} s, not {phase / RATE:.3f} s"
        s = tiled[lag:lag + STEP]
        g = np.dot(w, s) / np.dot(s, s)
        residue = np.sum((w - g * s) ** 2) / np.sum((g * s) ** 2)
        if residue > 1e-2:
            return f"at {at / RATE:.3f} s the sound is not the section's (residue {residue:.4f})"
        gains.append(g)
    gains = np.array(gains)
    if gains.max() - gains.min() > 0.1 * gains.max():
        return f"the pad's gain wanders: {gains.min():.3f} .. {gains.max():.3f}"
    print(f"the pad played the {n / RATE:.3f} s section {run.size / n:.2f} times at gain {gains.mean():.3f}")
    return None


def main():
    section = first_channel(sys.argv[1])
    least = float(sys.argv[3])
    if section.size < STEP * 4:
        print(f"the loop section is {section.size / RATE:.3f} s long")
        return 1
    reasons = []
    for path in sorted(glob.glob(sys.argv[2] + "/*.wav")):
        run = last_run(first_channel(path))
        if run.size == 0:
            continue
        reason = check(run, section, least)
        if reason is None:
            return 0
        reasons.append(f"{path}: {reason}")
    print("no output file ends with the pad's loop" + "".join("\n  " + r for r in reasons))
    return 1


sys.exit(main())
