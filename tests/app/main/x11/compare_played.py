#!/usr/bin/python3
# Compares what the file device wrote with the title that was played:
#   compare_played.py <source.wav> <output folder> <least seconds played>
# The first sound written must be the title from its first sample on, and every further
# 50 ms of sound must be the title's sound in order: nothing played twice, nothing left out.
# Silence the device wrote while a loaded machine kept the player from it (a gap, the title
# going on where it stopped) is reported; more than half a second of it in all fails.
import glob
import sys
import wave

import numpy as np

RATE = 44100
STEP = RATE // 20


def first_channel(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnframes() == 0:
            return np.zeros(0)
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        return data.reshape(-1, w.getnchannels())[:, 0].astype(float) / 32768


def quiet_runs(piece):
    """Where the piece's quiet runs start and end."""
    quiet = np.concatenate(([0], (np.abs(piece) <= 1e-3).astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(quiet))
    return edges[::2], edges[1::2]


def longest_quiet_run(piece):
    starts, ends = quiet_runs(piece)
    return int(np.max(ends - starts)) if starts.size else 0


def without_gaps(piece):
    """The piece without its quiet runs of a millisecond or more: the title's noise never
    stays silent that long."""
    keep = np.ones(piece.size, dtype=bool)
    for start, end in zip(*quiet_runs(piece)):
        if end - start >= RATE // 1000:
            keep[start:end] = False
    return piece[keep]


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


source = first_channel(sys.argv[1])
least = float(sys.argv[3])
outputs = [first_channel(p) for p in sorted(glob.glob(sys.argv[2] + "/*.wav"))]
heard = [o for o in outputs if o.size and np.max(np.abs(o)) > 1e-3]
if len(heard) != 1:
    fail(f"{len(heard)} of {len(outputs)} output files hold sound; one was expected")
out = heard[0]
loud = np.nonzero(np.abs(out) > 1e-3)[0]
out = out[loud[0]:loud[-1] + 1]
print(f"played {len(out) / RATE:.2f} s")
if len(out) / RATE < least:
    fail(f"less than {least} s played")

# The start: the first 250 ms are the title's first 250 ms, sample for sample but for the
# volume. A gap among them is left out here; the pieces below count it.
head = without_gaps(out[:RATE])[:5 * STEP]
r = np.dot(head, source[:head.size]) / np.sqrt(np.dot(head, head) * np.dot(source[:head.size], source[:head.size]))
if r < 0.99:
    fail(f"the sound does not begin with the title's start (correlation {r:.3f})")

quiet = 0.01 * np.sqrt(np.mean(out ** 2))
lag = 0  # samples of silence written so far
unmatched = 0  # samples since the last piece found in the title
for k in range(len(out) // STEP):
    piece = out[k * STEP:(k + 1) * STEP]
    if np.sqrt(np.mean(piece ** 2)) < quiet:
        unmatched += STEP
        continue
    # Where in the title this piece is: at most 500 ms later than the silence so far gives.
    at = k * STEP - lag
    lo = max(0, at - RATE // 2)
    ref = source[lo:at + STEP + 441]
    if ref.size < STEP:
        fail(f"at {k * 0.05:.2f} s of the play: past the title's end")
    corr = np.correlate(ref, piece, "valid")
    j = int(np.argmax(corr))
    r = corr[j] / np.sqrt(np.dot(piece, piece) * np.dot(ref[j:j + STEP], ref[j:j + STEP]) + 1e-12)
    found = lo + j
    if r < 0.99:
        # A piece holding a gap, or its edge, is part silence, part title: the title's noise
        # never stays silent for a millisecond.
        if longest_quiet_run(piece) < RATE // 1000:
            fail(f"at {k * 0.05:.2f} s of the play: not the title's sound (correlation {r:.3f})")
        unmatched += STEP
        continue
    if found > at + 44:
        fail(f"at {k * 0.05:.2f} s of the play: {1000 * (found - at) / RATE:.0f} ms of the title left out")
    if found < at - 44:
        # Later than the title's place: silence came between, or the title was played twice.
        if at - found > unmatched + 44:
            fail(f"at {k * 0.05:.2f} s of the play: {1000 * (at - found) / RATE:.0f} ms of the title played twice")
        print(f"at {k * 0.05:.2f} s of the play: a gap of {1000 * (at - found) / RATE:.0f} ms before")
    lag = k * STEP - found
    unmatched = 0
total = lag / RATE
if total > 0.5:
    fail(f"{1000 * total:.0f} ms of silence inside the title")
print(f"the title was heard from its start, in order, with {1000 * total:.0f} ms of gaps")
