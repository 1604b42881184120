#include "FastCrypt.h"

#include <array>

namespace {

// Entry i: the parity of i AND 0xAF (bits 0, 1, 2, 3, 5 and 7).
constexpr std::array<uint8_t, 256> MakeParityTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int bits = i & 0xAF;
    uint8_t parity = 0;
    while (bits != 0) {
      parity ^= static_cast<uint8_t>(bits & 1);
      bits >>= 1;
    }
    table[i] = parity;
  }
  return table;
}

constexpr std::array<uint8_t, 256> ParityTable = MakeParityTable();

}  // namespace

uint32_t TFastCrypter::NextKey() const {
  uint32_t t = State;
  for (int i = 0; i < 23; ++i) {
    const uint32_t feedback = ParityTable[t & 0xFF];
    t = (t >> 1) | (feedback << 31);
  }
  return t;
}

uint8_t TFastCrypter::Scramble(uint8_t Value) {
  const uint8_t scrambled = Value ^ static_cast<uint8_t>(NextKey() >> 24);
  State = (State << 8) | scrambled;
  return scrambled;
}

uint8_t TFastCrypter::Descramble(uint8_t Value) {
  const uint8_t plain = Value ^ static_cast<uint8_t>(NextKey() >> 24);
  // The received byte goes in, not the plain one: both sides shift the same bytes.
  State = (State << 8) | Value;
  return plain;
}

void TFastCrypter::ScrambleBuffer(uint8_t* Data, size_t Count) {
  for (size_t i = 0; i < Count; ++i) Data[i] = Scramble(Data[i]);
}
