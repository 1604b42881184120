/*
 * Advances a CRC-16 register over single bits or whole bytes, most significant bit first; both
 * functions take and return the register, so calls can be chained and mixed.
 */
#include "MpegCrc.h"

namespace MpegAudio {

uint16_t Crc16Bits(uint16_t Crc, uint32_t Value, uint32_t Count) {
  for (uint32_t i = Count; i-- > 0;) {
    const bool feedback = ((Crc >> 15) ^ (Value >> i)) & 1;
    Crc = uint16_t(Crc << 1);
    if (feedback) Crc ^= 0x8005;
  }
  return Crc;
}

uint16_t Crc16Bytes(uint16_t Crc, const uint8_t* Data, size_t Bytes) {
  for (size_t i = 0; i < Bytes; ++i) {
    Crc ^= uint16_t(Data[i] << 8);
    for (int b = 0; b < 8; ++b) Crc = (Crc & 0x8000) ? uint16_t((Crc << 1) ^ 0x8005) : uint16_t(Crc << 1);
  }
  return Crc;
}

}  // namespace MpegAudio
