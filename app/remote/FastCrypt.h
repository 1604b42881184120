#pragma once
// The link scrambler: a self-synchronising stream scrambler over a 32-bit shift register
// fed with the scrambled bytes themselves, so a receiver that lost step is right again
// after four bytes. One instance per direction of a remote unit's link.
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t FastCryptSeed = 0x4D7A13E;

class TFastCrypter {
 public:
  // Seeded by the owner, which writes it directly.
  uint32_t State = FastCryptSeed;

  uint8_t Scramble(uint8_t Value);
  uint8_t Descramble(uint8_t Value);
  // The register after the feedback shifts; the key byte is its top byte. Leaves State alone.
  uint32_t NextKey() const;

  // A whole buffer, in place.
  void ScrambleBuffer(uint8_t* Data, size_t Count);
};
