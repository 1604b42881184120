#!/usr/bin/python3
"""An independent reference of CD sector coding for the simulated drive's tests.

Written from ECMA-130 (annex A and annex B) in the plainest form: the EDC through crcmod, the
P and Q parity by solving each code word's two parity equations over GF(2^8), the scrambler
bit by bit. It shares nothing with the drive's table-driven code.

  ecma130.py mode1 IN.iso OUT.bin FIRST_LBA   raw mode 1 sectors of an ISO image
  ecma130.py packs PACKS.bin                  checks the CRC of every CD-Text pack
  ecma130.py scramble IN.bin OUT.bin          scrambles raw sectors (its own inverse)
  ecma130.py cdtext OUT.bin TITLE PERFORMER [TITLE PERFORMER]...
                                              CD-Text packs of block 0: the disc, then tracks
"""
import sys

import crcmod

# EDC: x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, least significant bit first.
EDC = crcmod.mkCrcFun(0x18001801B, initCrc=0, rev=True, xorOut=0)
# Q sub-channel and CD-Text: CRC-16 CCITT (x^16 + x^12 + x^5 + 1) from a register of
# zeros, inverted (crcmod counts the initial value after the final XOR).
CRC16 = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=False, xorOut=0xFFFF)

# GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
EXP = [0] * 512
LOG = [0] * 256
x = 1
for i in range(255):
    EXP[i] = x
    LOG[x] = i
    x <<= 1
    if x & 0x100:
        x ^= 0x11D
for i in range(255, 512):
    EXP[i] = EXP[i - 255]


def mul(a, b):
    if a == 0 or b == 0:
        return 0
    return EXP[LOG[a] + LOG[b]]


def div(a, b):
    if a == 0:
        return 0
    return EXP[(LOG[a] - LOG[b]) % 255]


def parity(vector_without_parity):
    """The two parity symbols p0, p1 that end a code word V of length n so that
    sum(V_i) = 0 and sum(alpha^(n-1-i) V_i) = 0."""
    n = len(vector_without_parity) + 2
    s0 = 0
    s1 = 0
    for i, v in enumerate(vector_without_parity):
        s0 ^= v
        s1 ^= mul(EXP[n - 1 - i], v)
    # p0 (weight alpha) + p1 (weight 1) = s1, p0 + p1 = s0
    p0 = div(s0 ^ s1, 1 ^ EXP[1])
    p1 = s0 ^ p0
    return p0, p1


def ecc(sector):
    """Fills the P and Q parity (bytes 2076-2351) of a sector whose bytes 12-2075 are set."""
    # The 2064 bytes from the header on as 1032 words in two byte planes.
    for plane in range(2):
        for column in range(43):
            words = [sector[12 + 2 * (43 * row + column) + plane] for row in range(24)]
            p0, p1 = parity(words)
            sector[12 + 2 * (1032 + column) + plane] = p0
            sector[12 + 2 * (1032 + 43 + column) + plane] = p1
    for plane in range(2):
        for row in range(26):
            words = [sector[12 + 2 * ((44 * column + 43 * row) % 1118) + plane] for column in range(43)]
            q0, q1 = parity(words)
            sector[12 + 2 * (1118 + row) + plane] = q0
            sector[12 + 2 * (1118 + 26 + row) + plane] = q1


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def mode1(lba, user):
    sector = bytearray(2352)
    sector[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
    frames = lba + 150
    sector[12] = bcd(frames // 4500)
    sector[13] = bcd((frames // 75) % 60)
    sector[14] = bcd(frames % 75)
    sector[15] = 1
    sector[16:2064] = user
    sector[2064:2068] = EDC(bytes(sector[0:2064])).to_bytes(4, "little")
    ecc(sector)
    return bytes(sector)


def scrambler():
    reg = 1
    out = bytearray()
    for _ in range(2340):
        byte = 0
        for bit in range(8):
            byte |= (reg & 1) << bit
            feedback = (reg ^ (reg >> 1)) & 1
            reg = (reg >> 1) | (feedback << 14)
        out.append(byte)
    return bytes(out)


def cdtext(texts):
    """Packs of types 80h and 81h for the disc (texts[0]) and its tracks, then the three size
    information packs, every pack with its CRC."""
    packs = []
    counts = [0] * 16

    def add(kind, track, position, payload):
        pack = bytes([kind, track, len(packs), position]) + payload
        packs.append(pack + CRC16(pack).to_bytes(2, "big"))
        counts[kind - 0x80] += 1

    for kind, field in ((0x80, 0), (0x81, 1)):
        chars = []
        for track, entry in enumerate(texts):
            text = entry[field].encode("latin-1") + b"\0"
            for position, byte in enumerate(text):
                chars.append((byte, track, min(position, 15)))
        for start in range(0, len(chars), 12):
            chunk = chars[start:start + 12]
            payload = bytes(c[0] for c in chunk).ljust(12, b"\0")
            add(kind, chunk[0][1], chunk[0][2], payload)
    counts[15] = 3
    info = bytes([0, 1, len(texts) - 1, 0]) + bytes(counts) + bytes([len(packs) + 2, 0, 0, 0, 0, 0, 0, 0])
    info += bytes([9, 0, 0, 0, 0, 0, 0, 0])
    for i in range(3):
        add(0x8F, i, 0, info[12 * i:12 * (i + 1)])
    return b"".join(packs)


def main():
    if sys.argv[1] == "mode1":
        data = open(sys.argv[2], "rb").read()
        data += b"\0" * (-len(data) % 2048)
        first = int(sys.argv[4])
        with open(sys.argv[3], "wb") as out:
            for i in range(len(data) // 2048):
                out.write(mode1(first + i, data[i * 2048:(i + 1) * 2048]))
    elif sys.argv[1] == "packs":
        data = open(sys.argv[2], "rb").read()
        bad = 0
        for i in range(0, len(data) - 17, 18):
            pack = data[i:i + 18]
            if CRC16(pack[:16]).to_bytes(2, "big") != pack[16:18]:
                bad += 1
        print("packs %d bad %d" % (len(data) // 18, bad))
        sys.exit(1 if bad or len(data) % 18 else 0)
    elif sys.argv[1] == "cdtext":
        fields = sys.argv[3:]
        texts = [(fields[i], fields[i + 1]) for i in range(0, len(fields), 2)]
        open(sys.argv[2], "wb").write(cdtext(texts))
    elif sys.argv[1] == "scramble":
        table = scrambler()
        data = bytearray(open(sys.argv[2], "rb").read())
        for s in range(0, len(data), 2352):
            for i in range(2340):
                data[s + 12 + i] ^= table[i]
        open(sys.argv[3], "wb").write(bytes(data))


if __name__ == "__main__":
    main()
