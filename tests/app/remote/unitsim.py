#!/usr/bin/env python3
"""A remote unit on the far end of a serial link, for the link tests.

Standard library only. Holds its own implementation of the link scrambler, written from
the description of the shift register and independent of the program's code.
"""
import sys

SEED = 0x4D7A13E


class Scrambler:
    def __init__(self, state=SEED):
        self.state = state & 0xFFFFFFFF

    def key(self):
        t = self.state
        for _ in range(23):
            feedback = bin(t & 0xAF).count("1") & 1
            t = (t >> 1) | (feedback << 31)
        return (t >> 24) & 0xFF

    def _shift(self, c):
        self.state = ((self.state << 8) | c) & 0xFFFFFFFF

    def scramble(self, p):
        c = p ^ self.key()
        self._shift(c)
        return c

    def descramble(self, c):
        p = c ^ self.key()
        self._shift(c)
        return p


def main(argv):
    if len(argv) > 1 and argv[1] == "keys":
        s = Scrambler()
        print(" ".join("0x%02X" % s.scramble(p) for p in range(16)))
        return 0
    print("usage: unitsim.py keys", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
