#include "layout/CDText.h"

void PacksToRWSymbols(const uint8_t* Packs, size_t PackCount, uint8_t* Out) {
  for (size_t I = 0; I < PackCount * CDTextPackSize; I += 3) {
    const uint32_t Bits = uint32_t(Packs[I]) << 16 | uint32_t(Packs[I + 1]) << 8 | Packs[I + 2];
    *Out++ = uint8_t((Bits >> 18) & 0x3F);
    *Out++ = uint8_t((Bits >> 12) & 0x3F);
    *Out++ = uint8_t((Bits >> 6) & 0x3F);
    *Out++ = uint8_t(Bits & 0x3F);
  }
}
