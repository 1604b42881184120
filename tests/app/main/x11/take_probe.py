#!/usr/bin/python3
"""Checks of the first-hour scene (firsthour_x11_test.sh).

  take_probe.py <take.wav> <output folder> <first Hz> <pad Hz>[,<pad Hz>...] <last Hz>
    The recorded take against the largest WAVE file the file device wrote: the take is found
    in the device's sound by cross-correlation and must match it there (correlation 0.99 or
    more: the mix, sample for sample); it starts with the first tone, holds each pad's tone
    somewhere and ends with the last tone. Exit code 1 otherwise.

  take_probe.py rip <ripped.wav> <source.wav>
    A track ripped from the simulated disc (decoded to WAVE) against the audio the disc was
    made of: as long as the source (within 0.15 s: an encoder pads its frames) and, found in
    it by cross-correlation, the same sound (correlation 0.95 or more: a lossy copy of it).

  take_probe.py listcolour <grab.ppm>
    The skinned save dialog's grab: the lower part of its file list (below any row) is one
    colour, not the white of a bare list, and the same as the name field's background.
"""
import glob
import os
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_probe import read_ppm  # noqa: E402


def read_wave(path):
    with wave.open(path) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    kind = {2: np.int16, 4: np.int32}[width]
    data = np.frombuffer(raw, kind).reshape(-1, channels)[:, 0].astype(float)
    return rate, data / float(np.iinfo(kind).max)


def level(samples, rate, hz):
    """The level (dB full scale) of the tone at hz in a piece of samples."""
    t = np.arange(len(samples)) / rate
    window = np.hanning(len(samples))
    piece = samples * window
    amp = 2 * np.hypot(piece @ np.cos(2 * np.pi * hz * t), piece @ np.sin(2 * np.pi * hz * t)) / window.sum()
    return 20 * np.log10(max(amp, 1e-9))


def locate(whole, part, rate):
    """Where part lies in whole (samples from whole's start, by cross-correlation) and the
    correlation of the two there (0 when under a second overlaps)."""
    size = 1 << int(np.ceil(np.log2(len(whole) + len(part))))
    corr = np.fft.irfft(np.fft.rfft(whole, size) * np.conj(np.fft.rfft(part, size)), size)
    offset = int(np.argmax(corr[: len(whole)]))
    span = whole[offset : offset + len(part)]
    n = min(len(span), len(part))
    return offset, float(np.corrcoef(span[:n], part[:n])[0, 1]) if n > rate else 0.0


def take(path, folder, first, pads, last):
    rate, rec = read_wave(path)
    out_path = max(glob.glob(os.path.join(folder, "*.wav")), key=os.path.getsize)
    out_rate, out = read_wave(out_path)
    fails = []
    if rate != out_rate:
        fails.append("the take is at %d Hz, the device at %d Hz" % (rate, out_rate))
        return fails
    offset, r = locate(out, rec, rate)
    print("the take (%.2f s) lies at %.2f s of the device's sound; correlation %.4f" % (len(rec) / rate, offset / rate, r))
    if r < 0.99:
        fails.append("the take is not the device's mix")
    step = rate // 4
    pieces = [rec[i : i + step] for i in range(0, len(rec) - step + 1, step)]
    firsts = [level(p, rate, first) for p in pieces]
    lasts = [level(p, rate, last) for p in pieces]
    print("first tone at the start %.1f dB, the last tone at the end %.1f dB" % (firsts[0], lasts[-1]))
    if firsts[0] < -20:
        fails.append("the take does not start with the first deck's tone")
    for pad in pads:
        loudest = max(level(p, rate, pad) for p in pieces)
        print("the pad of %g Hz at its loudest %.1f dB" % (pad, loudest))
        if loudest < -20:
            fails.append("the pad of %g Hz is not in the take" % pad)
    if lasts[-1] < -20 or firsts[-1] > lasts[-1] - 20:
        fails.append("the take does not end on the second deck alone")
    return fails


def rip(path, source_path):
    rate, ripped = read_wave(path)
    source_rate, source = read_wave(source_path)
    if rate != source_rate:
        return ["the rip is at %d Hz, the disc at %d Hz" % (rate, source_rate)]
    fails = []
    # The encoder's delay puts the source a little way into the ripped file.
    offset, r = locate(ripped, source, rate)
    print("the rip lasts %.3f s, the source %.3f s; the source lies at %.3f s of it, correlation %.4f"
          % (len(ripped) / rate, len(source) / rate, offset / rate, r))
    if abs(len(ripped) - len(source)) > 0.15 * rate:
        fails.append("the rip is not as long as the track")
    if r < 0.95:
        fails.append("the rip is not the track's sound")
    return fails


def listcolour(path):
    image = read_ppm(path)
    fails = []
    # The list stands at 12, 56 (605 x 296), the name field at 104, 364 (400 x 22).
    region = image[200:340, 20:600].reshape(-1, 3)
    colours, counts = np.unique(region, axis=0, return_counts=True)
    main = colours[np.argmax(counts)]
    share = counts.max() / len(region)
    field = image[375, 498]
    print("the list's lower part: %.0f %% #%02X%02X%02X; the name field #%02X%02X%02X"
          % (100 * share, main[0], main[1], main[2], field[0], field[1], field[2]))
    if share < 0.95 or (main >= 250).all():
        fails.append("the list below its rows is not the skin's list colour")
    if (np.abs(field - main) > 8).any():
        fails.append("the list and the name field differ in colour")
    return fails


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "listcolour":
        found = listcolour(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "rip":
        found = rip(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 6:
        pads = [float(hz) for hz in sys.argv[4].split(",")]
        found = take(sys.argv[1], sys.argv[2], float(sys.argv[3]), pads, float(sys.argv[5]))
    else:
        raise SystemExit(__doc__)
    for f in found:
        print("FAIL: " + f)
    sys.exit(1 if found else 0)
