#pragma once
// Layer III Huffman decoding: lookup tables built once from the standard's code lists
// (MpegTables::HuffTables and Count1Tables), and the decoding step, written once for any
// bit source.
#include <cstdint>
#include <cstring>
#include <vector>

namespace MpegAudio {

// A root table indexed by the next RootBits bits, with subtables for longer codes.
// Leaf: code length (bits 16-20) and value (bits 0-7); link: bit 31, subtable width
// (bits 24-28) and offset (bits 0-23). Pair values are x << 4 | y, quadruple values
// v << 3 | w << 2 | x << 1 | y.
struct THuffDecoder {
  std::vector<uint32_t> Table;
  uint32_t RootBits = 0;
  uint32_t Linbits = 0;
  bool Empty() const { return Table.empty(); }
};

// Big-value table 0..31 (tables 0, 4 and 14 have no codes: Empty()).
const THuffDecoder& HuffPairDecoder(uint32_t Table);
// Count1 table A (0) or B (1).
const THuffDecoder& HuffQuadDecoder(uint32_t Table);

// The longest code of any table.
constexpr uint32_t HuffMaxCodeBits = 19;

// Decodes one code from Window, whose most significant bits are the stream's next bits
// (at least HuffMaxCodeBits of them valid); Used receives the code's length.
inline uint32_t HuffStep(const THuffDecoder& D, uint64_t Window, uint32_t& Used) {
  const uint32_t* tab = D.Table.data();
  uint32_t bits = D.RootBits, used = 0;
  uint32_t e = tab[Window >> (64 - bits)];
  while (e >> 31) {
    Window <<= bits;
    used += bits;
    bits = (e >> 24) & 31;
    e = tab[(e & 0xFFFFFF) + uint32_t(Window >> (64 - bits))];
  }
  Used = used + ((e >> 16) & 31);
  return e & 0xFF;
}

// One big-value pair from Window (at least 19 + 2 x (13 + 1) valid bits): the two
// values as |v|^(4/3) from Pow43 with their signs, Linbits extending the value 15 (Lin:
// the table has linbits). Returns the bits taken; NonZero receives whether either
// value is non-zero.
template <bool Lin>
inline uint32_t HuffPair(const THuffDecoder& D, uint32_t Linbits, const float* Pow43, uint64_t Window, float& X,
                         float& Y, bool& NonZero) {
  uint32_t used = 0;
  const uint32_t e = HuffStep(D, Window, used);
  Window <<= used;
  uint32_t v[2] = {(e >> 4) & 15, e & 15};
  float f[2];
  for (int i = 0; i < 2; ++i) {
    const uint32_t nz = v[i] != 0;
    if (Lin && v[i] == 15) {
      v[i] += uint32_t(Window >> (64 - Linbits));
      Window <<= Linbits;
      used += Linbits;
    }
    // The sign bit follows only a non-zero value.
    uint32_t bits;
    std::memcpy(&bits, &Pow43[v[i]], 4);
    bits ^= (uint32_t(Window >> 63) & nz) << 31;
    std::memcpy(&f[i], &bits, 4);
    Window <<= nz;
    used += nz;
  }
  X = f[0];
  Y = f[1];
  NonZero = (v[0] | v[1]) != 0;
  return used;
}

// One count1 quadruple from Window (at least 6 + 4 valid bits): the four values as 0 or
// +-1.0 in Out, their non-zero flags in Flags (bit 3 the first value). Returns the bits
// taken. The signs are taken without branches: they follow no pattern.
inline uint32_t HuffQuad(const THuffDecoder& D, uint64_t Window, float* Out, uint32_t& Flags) {
  uint32_t used = 0;
  const uint32_t v = HuffStep(D, Window, used);
  Window <<= used;
  for (int i = 0; i < 4; ++i) {
    const uint32_t nz = (v >> (3 - i)) & 1;
    const uint32_t bits = (0x3F800000u | uint32_t(Window >> 63) << 31) & (0u - nz);
    std::memcpy(&Out[i], &bits, 4);
    Window <<= nz;
    used += nz;
  }
  Flags = v;
  return used;
}

// The same over a bit source with Peek32() (the next 32 bits, most significant first)
// and Skip(n).
template <class TBitSource>
inline uint32_t HuffDecodeFrom(const THuffDecoder& D, TBitSource& Source) {
  uint32_t used = 0;
  const uint32_t v = HuffStep(D, uint64_t(Source.Peek32()) << 32, used);
  Source.Skip(used);
  return v;
}

}  // namespace MpegAudio
