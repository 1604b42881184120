#pragma once
// Device-independent bitmaps.
#include <cstdint>

// The byte size of a packed bitmap read from its information header: header size +
// image size + 4 x colours used. Header points to at least the 36 bytes of the
// header that hold those fields.
uint32_t DIBTotalSize(const void* Header);
