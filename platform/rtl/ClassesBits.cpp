// TBits.
#include <bit>

#include "rtl/Classes.h"

// Keeps a growable set of flags packed 64 to a word, holding the bits beyond FSize in the last
// word clear; writing past the end grows the set, while reading there throws.
MM_IMPLEMENT_CLASS(TBits)

TBits::~TBits() = default;

void TBits::SetSize(int32_t Value) {
  if (Value < 0) throw EBitsError(SBitsIndexError);
  if (Value == FSize) return;
  FWords.resize((size_t(Value) + 63) / 64, 0);
  // Bits cut off by shrinking must read clear when the set grows again.
  if (Value % 64 != 0) FWords.back() &= (uint64_t(1) << (Value % 64)) - 1;
  FSize = Value;
}

bool TBits::Bits(int32_t Index) const {
  if (Index < 0 || Index >= FSize) throw EBitsError(SBitsIndexError);
  return (FWords[size_t(Index) / 64] >> (Index % 64)) & 1;
}

void TBits::SetBits(int32_t Index, bool Value) {
  if (Index < 0 || Index == INT32_MAX) throw EBitsError(SBitsIndexError);
  if (Index >= FSize) SetSize(Index + 1);
  const uint64_t Mask = uint64_t(1) << (Index % 64);
  if (Value)
    FWords[size_t(Index) / 64] |= Mask;
  else
    FWords[size_t(Index) / 64] &= ~Mask;
}

// Trailing ones in the first word that is not full give the lowest clear bit. With FSize 3 and a
// word of 0b111 the count is 3, which equals FSize and means that none is open.
int32_t TBits::OpenBit() const {
  for (size_t W = 0; W < FWords.size(); ++W)
    if (FWords[W] != ~uint64_t(0)) {
      const int32_t I = int32_t(W * 64) + std::countr_one(FWords[W]);
      return I < FSize ? I : FSize;
    }
  return FSize;
}
