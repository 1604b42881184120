/*
 * Reads and writes 16-, 24- and 32-bit numbers byte by byte, so neither the host's byte order nor
 * the alignment of the buffer matters; the caller guarantees the buffer's length.
 */
#pragma once
// Big-endian values in byte buffers: the fields of SCSI command blocks and drive answers.
#include <cstdint>

inline uint32_t GetBE16(const uint8_t* P) { return uint32_t(P[0]) << 8 | P[1]; }
inline uint32_t GetBE24(const uint8_t* P) { return uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2]; }
inline uint32_t GetBE32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}
inline void PutBE16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 8);
  P[1] = uint8_t(V);
}
// Bits above 23 are dropped: 0x12345678 leaves 34 56 78.
inline void PutBE24(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 16);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V);
}
inline void PutBE32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 24);
  P[1] = uint8_t(V >> 16);
  P[2] = uint8_t(V >> 8);
  P[3] = uint8_t(V);
}
