/*
 * Adds up a packed bitmap's size from three fields of its header; a null header gives 0.
 */
#include "MMDIB.h"

namespace {
// Reads single bytes, so p needs no alignment.
uint32_t GetLE32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

uint32_t DIBTotalSize(const void* Header) {
  if (!Header) return 0;
  const auto* h = static_cast<const unsigned char*>(Header);
  // biSize at 0, biSizeImage at 20, biClrUsed at 32.
  return GetLE32(h) + GetLE32(h + 20) + 4 * GetLE32(h + 32);
}
