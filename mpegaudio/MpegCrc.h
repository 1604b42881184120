#pragma once
// The CRC-16 of ISO/IEC 11172-3 (polynomial 0x8005, register start 0xFFFF), which guards
// the last 16 bits of a frame header and the protected bits after it.
#include <cstddef>
#include <cstdint>

namespace MpegAudio {

constexpr uint16_t Crc16Start = 0xFFFF;

// Feeds the Count (0..32) low bits of Value, most significant first.
uint16_t Crc16Bits(uint16_t Crc, uint32_t Value, uint32_t Count);
// Feeds whole bytes.
uint16_t Crc16Bytes(uint16_t Crc, const uint8_t* Data, size_t Bytes);

}  // namespace MpegAudio
