/*
 * Converts 16-, 32- and 64-bit unsigned integers to and from bytes by shifting, so the result
 * depends neither on the host's byte order nor on the buffer's alignment. The void overloads
 * forward to the byte ones. No length is passed, so the caller must provide 2, 4 or 8 accessible
 * bytes.
 */
#pragma once
// Little-endian values in byte buffers: the one reader and writer of stored records.
#include <cstdint>

inline uint16_t GetLE16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
// Each byte is widened before its shift; a promoted int would reach its sign bit at << 24.
inline uint32_t GetLE32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* P) { return uint64_t(GetLE32(P)) | (uint64_t(GetLE32(P + 4)) << 32); }
inline void PutLE16(uint8_t* P, uint16_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
inline void PutLE32(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I));
}
inline void PutLE64(uint8_t* P, uint64_t V) {
  for (int I = 0; I < 8; ++I) P[I] = uint8_t(V >> (8 * I));
}

// The same on untyped memory.
inline uint16_t GetLE16(const void* P) { return GetLE16(static_cast<const uint8_t*>(P)); }
inline uint32_t GetLE32(const void* P) { return GetLE32(static_cast<const uint8_t*>(P)); }
inline uint64_t GetLE64(const void* P) { return GetLE64(static_cast<const uint8_t*>(P)); }
inline void PutLE16(void* P, uint16_t V) { PutLE16(static_cast<uint8_t*>(P), V); }
inline void PutLE32(void* P, uint32_t V) { PutLE32(static_cast<uint8_t*>(P), V); }
inline void PutLE64(void* P, uint64_t V) { PutLE64(static_cast<uint8_t*>(P), V); }
