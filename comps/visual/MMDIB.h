#pragma once
// Device-independent bitmaps: scan lines, the static colours of the system palette and
// the bitmap information block of the DIB canvas.
#include <cstdint>

#include "gdi/Gdi.h"

// Rows are kept bottom-up (the header's height is Height x DIBOrientation).
inline constexpr int32_t DIBOrientation = 1;

// The byte length of a scan line of Bits bits: padded to 4 bytes.
inline constexpr int32_t DIBScanLineBytes(int32_t Bits) { return ((Bits + 31) >> 5) * 4; }

// The byte size of a packed bitmap read from its information header: header size +
// image size + 4 x colours used. Header points to at least the 36 bytes of the
// header that hold those fields.
uint32_t DIBTotalSize(const void* Header);

// The twenty static colours of a palette screen: entries 0 to 9 and 246 to 255.
extern const PALETTEENTRY DIBStaticColors[20];
// The sixteen colours a 4- or 8-bit information block starts with, repeated.
extern const RGBQUAD DIBStandardColors[16];

// A 256-entry LOGPALETTE in a 1032-byte zero-filled global block: the static colours at
// 0 to 9 and 246 to 255 (from the system palette on a palette screen), the rest 0.
// Freed with GlobalBlockFree.
LOGPALETTE* CreateSystemPalette();
// A global block of a 40-byte header, 256 colour slots and, with WithImageSize, room for
// the pixels. Width and Height are raised to at least 1; depths above 8 other than 24
// become 24. The colour slots hold the standard colours once per 16 colours used.
// Freed with GlobalBlockFree.
BITMAPINFO* CreateBitmapInfo(int32_t Bits, int32_t Orientation, int32_t Width, int32_t Height, bool WithImageSize);
