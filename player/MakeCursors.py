#!/usr/bin/env python3
# Draws the player's three drag cursors into resources/cursors: a white arrow with a
# black edge, and beside its tail a title card alone (drag), with a plus (add) or with
# a cross (delete). 32x32 pixels, two colours, hot spot at the arrow's tip.
import os

SIZE = 32
ARROW = [
    "X",
    "XX",
    "X.X",
    "X..X",
    "X...X",
    "X....X",
    "X.....X",
    "X......X",
    "X.......X",
    "X........X",
    "X.....XXXXX",
    "X..X..X",
    "X.X X..X",
    "XX  X..X",
    "X    X..X",
    "     X..X",
    "      XX",
]


def card(mark):
    # A card of 14x10 pixels, black frame, white inside, its mark in black.
    rows = []
    for y in range(10):
        row = ""
        for x in range(14):
            edge = x in (0, 13) or y in (0, 9)
            ink = False
            if mark in ("add", "delete"):
                cx, cy = x - 7, y - 5
                if mark == "add":
                    ink = (cx in (-1, 0) and -3 <= cy <= 2) or (cy in (-1, 0) and -4 <= cx <= 3)
                else:
                    ink = abs(cx + 0.5 - (cy + 0.5)) < 0.8 and abs(cy + 0.5) < 3.5 or \
                          abs(cx + 0.5 + (cy + 0.5)) < 0.8 and abs(cy + 0.5) < 3.5
            else:
                ink = y in (3, 6) and 3 <= x <= 10
            row += "X" if edge or ink else "."
        rows.append(row)
    return rows


def picture(mark):
    # "X" black, "." white, anything else transparent.
    grid = [[" "] * SIZE for _ in range(SIZE)]
    for y, row in enumerate(ARROW):
        for x, c in enumerate(row):
            grid[y][x] = c
    for y, row in enumerate(card(mark)):
        for x, c in enumerate(row):
            grid[16 + y][12 + x] = c
    return grid


def cursor_file(grid):
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):
        xbits = mbits = 0
        for x in range(SIZE):
            c = grid[y][x]
            xbits = xbits << 1 | (1 if c == "." else 0)
            mbits = mbits << 1 | (0 if c in "X." else 1)
        xor += xbits.to_bytes(4, "big")
        mask += mbits.to_bytes(4, "big")
    header = (40).to_bytes(4, "little") + SIZE.to_bytes(4, "little") + (2 * SIZE).to_bytes(4, "little")
    header += (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + bytes(24)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + palette + bytes(xor) + bytes(mask)
    out = bytes([0, 0, 2, 0, 1, 0])
    out += bytes([SIZE, SIZE, 2, 0]) + (0).to_bytes(2, "little") + (0).to_bytes(2, "little")
    out += len(image).to_bytes(4, "little") + (22).to_bytes(4, "little")
    return out + image


folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resources", "cursors")
os.makedirs(folder, exist_ok=True)
for name, mark in (("CR_TRACKDRAG", "drag"), ("CR_TRACKADD", "add"), ("CR_TRACKDELETE", "delete")):
    with open(os.path.join(folder, name + ".cur"), "wb") as f:
        f.write(cursor_file(picture(mark)))
