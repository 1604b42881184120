"""Checks a window's grab (a 24-bit BMP) against the probes its helper wrote: the size,
skin pixels and places where a control drew more than one colour. Prints a summary line;
exits 1 on the first failing probe."""
import struct
import sys


def read_bmp(path):
    data = open(path, 'rb').read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    if bits != 24:
        sys.exit('grab is not 24-bit: %d' % bits)
    stride = (width * 3 + 3) & ~3
    top_down = height < 0
    height = abs(height)

    def pixel(x, y):
        row = y if top_down else height - 1 - y
        b, g, r = data[offset + row * stride + x * 3: offset + row * stride + x * 3 + 3]
        return '%02X%02X%02X' % (r, g, b)
    return width, height, pixel


def main():
    width, height, pixel = read_bmp(sys.argv[1])
    counts = {'skin': 0, 'drawn': 0}
    for line in open(sys.argv[2]):
        kind, *rest = line.split()
        if kind == 'size':
            if (int(rest[0]), int(rest[1])) != (width, height):
                print('size %dx%d, grabbed %dx%d' % (int(rest[0]), int(rest[1]), width, height))
                return 1
        elif kind == 'skin':
            x, y, want = int(rest[0]), int(rest[1]), rest[2]
            if pixel(x, y) != want:
                print('skin pixel at %d,%d is %s, the skin has %s' % (x, y, pixel(x, y), want))
                return 1
            counts['skin'] += 1
        elif kind == 'drawn':
            x, y, w, h = map(int, rest[:4])
            colours = {pixel(i, j) for j in range(y, y + h) for i in range(x, x + w)}
            if len(colours) < 2:
                print('%s at %d,%d %dx%d shows one colour' % (rest[4], x, y, w, h))
                return 1
            counts['drawn'] += 1
    if counts['skin'] + counts['drawn'] == 0:
        print('no probes')
        return 1
    print('size %dx%d, %d skin pixels, %d controls drawn;' % (width, height, counts['skin'], counts['drawn']),
          end=' ')
    return 0


sys.exit(main())
