#!/usr/bin/python3
"""Checks of the window session (session_x11_test.sh).

  session_probe.py picture <grab.ppm> <check>...
    Each check is "<state> <left> <top> <width> <height>", a region of the window:
      framed / plain   the region's top edge is white (a switched-on button's frame) or not
      lit / unlit      a level bar shows a lit (bright) segment or none
      green / quiet    a deck display shows green spots (the spectrum) or none
      red              a list row shows red text (the loaded title)
      dynamics / mixer the lower panel's picture: the dynamics panel's green-grey or the
                       mixer's blue-grey
    Prints each check with what was seen; exit code 1 when one fails.

  session_probe.py sound <output folder> <low Hz> <high Hz>
    The largest WAVE file the file device wrote: the low tone alone first, then both, then
    the high tone with the low one at least 20 dB below it (the cross-fader at the high
    tone's deck). Exit code 1 otherwise.
"""
import glob
import os
import sys
import wave

import numpy as np


def read_ppm(path):
    """A binary PPM picture (P6) of 8 or 16 bits a channel, as 8-bit RGB."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        if data[at : at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6":
        raise SystemExit("%s: not a binary PPM picture" % path)
    width, height, depth = int(fields[1]), int(fields[2]), int(fields[3])
    if depth > 255:
        pixels = np.frombuffer(data[at : at + width * height * 6], ">u2") >> 8
    else:
        pixels = np.frombuffer(data[at : at + width * height * 3], np.uint8)
    return pixels.reshape(height, width, 3).astype(int)


def seen(state, region):
    """What the region shows for the kind of check, and whether it is the state asked."""
    if state in ("framed", "plain"):
        top = region[0].mean(0)
        white = bool(top.min() > 200)
        return "top edge %s" % np.round(top), white == (state == "framed")
    if state in ("lit", "unlit"):
        top = int(region[2:-2, 1:-1].max())
        # A lit spot is bright in the skin's colours; an unlit bar shows the dark field.
        return "brightest %d" % top, top >= 160 if state == "lit" else top < 64
    if state in ("green", "quiet"):
        spots = int(((region[..., 1] >= 100) & (region[..., 0] < 50) & (region[..., 2] < 50)).sum())
        return "%d green pixels" % spots, (spots > 0) == (state == "green")
    if state == "red":
        text = int(((region[..., 0] > 200) & (region[..., 1] < 80) & (region[..., 2] < 80)).sum())
        return "%d red pixels" % text, text > 20
    if state in ("dynamics", "mixer"):
        r, g, b = region.reshape(-1, 3).mean(0)
        greenish = g > b
        return "mean colour %d %d %d" % (r, g, b), greenish == (state == "dynamics")
    raise SystemExit("unknown check %s" % state)


def picture(path, checks):
    image = read_ppm(path)
    failed = False
    for check in checks:
        state, left, top, width, height = check.split()
        left, top, width, height = int(left), int(top), int(width), int(height)
        what, ok = seen(state, image[top : top + height, left : left + width])
        print("%s: %s %s: %s" % ("ok" if ok else "FAIL", os.path.basename(path), check, what))
        failed |= not ok
    return 1 if failed else 0


def levels(samples, rate, hz, step):
    """The level (dB full scale) of the tone at hz in every piece of step samples."""
    out = []
    t = np.arange(step) / rate
    ref_c, ref_s = np.cos(2 * np.pi * hz * t), np.sin(2 * np.pi * hz * t)
    for at in range(0, len(samples) - step + 1, step):
        piece = samples[at : at + step] * np.hanning(step)
        amp = 2 * np.hypot(piece @ ref_c, piece @ ref_s) / np.hanning(step).sum()
        out.append(20 * np.log10(max(amp, 1e-9)))
    return np.array(out)


def sound(folder, low, high):
    files = sorted(glob.glob(os.path.join(folder, "*.wav")), key=os.path.getsize)
    if not files:
        print("FAIL: no output file")
        return 1
    with wave.open(files[-1]) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, channels)
    first = data[:, 0].astype(float) / 32768
    step = rate // 10
    a, b = levels(first, rate, low, step), levels(first, rate, high, step)
    heard_a = np.flatnonzero(a > -20)
    heard_b = np.flatnonzero(b > -20)
    if not heard_a.size or not heard_b.size:
        print("FAIL: the tones were not both heard (%d and %d pieces)" % (heard_a.size, heard_b.size))
        return 1
    start_a, start_b = heard_a[0], heard_b[0]
    print("low tone from %.1f s, high tone from %.1f s, %.1f s written" % (start_a / 10, start_b / 10, len(a) / 10))
    fails = []
    # Deck 2 starts two seconds after deck 1 and more.
    if not start_a + 15 < start_b:
        fails.append("the low tone did not play alone first")
    # A gap the loaded machine leaves in the file device's output clicks across the spectrum
    # well below the tone's own level (about -8 dB).
    elif (b[start_a + 1 : start_a + 15] > -30).any():
        fails.append("the high tone sounded while deck 1 played alone")
    full = np.median(a[start_a + 1 : start_b - 1])
    # Then both, until the cross-fader reaches deck 2: the high tone at full, the low one at
    # least 20 dB below it, for a second and more (the window's close ends the file after).
    faded = np.flatnonzero((b > full - 3) & (a < b - 20))
    faded = faded[faded > start_b]
    both = np.flatnonzero((a > full - 3) & (b > full - 3))
    print("low tone alone %.1f dB; both for %.1f s; low faded out for %.1f s from %.1f s"
          % (full, both.size / 10, faded.size / 10, faded[0] / 10 if faded.size else -1))
    if both.size < 3:
        fails.append("the two decks did not play together")
    if faded.size < 10:
        fails.append("the cross-fader did not fade the low tone out under the high one")
    elif both.size and both[-1] > faded[0]:
        fails.append("the low tone came back after the cross-fade")
    for f in fails:
        print("FAIL: " + f)
    return 1 if fails else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "picture":
        return picture(sys.argv[2], sys.argv[3:])
    if len(sys.argv) == 5 and sys.argv[1] == "sound":
        return sound(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
