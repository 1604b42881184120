/*
 * Turns lists of Huffman codes into flat multi-level lookup tables. The first request for a
 * decoder constructs all of them in one static TDecoders; later requests return references into
 * it. Build picks the root width, and BuildLevel fills one level and calls itself for codes that
 * do not fit, appending each subtable to the same vector.
 */
#include "MpegHuffman.h"

#include <algorithm>

#include "MpegAudioTables.h"

namespace MpegAudio {

namespace {

struct TCode {
  uint32_t Code, Len, Value;
};

uint32_t BuildLevel(std::vector<uint32_t>& tab, const std::vector<TCode>& codes, uint32_t consumed, uint32_t bits) {
  const uint32_t offset = uint32_t(tab.size());
  // Entries that no code reaches keep value 0 and the full width as length, so HuffStep still ends
  // and moves forward on an invalid code.
  tab.resize(offset + (1u << bits), (bits << 16));
  std::vector<std::vector<TCode>> groups(1u << bits);
  for (const TCode& c : codes) {
    const uint32_t rem = c.Len - consumed;
    const uint32_t r = c.Code & ((1u << rem) - 1);
    if (rem <= bits) {
      // A short code fills every index that starts with it: in a 10-bit root, the 3-bit code 101
      // takes entries 640 to 767.
      const uint32_t first = r << (bits - rem), n = 1u << (bits - rem);
      for (uint32_t i = 0; i < n; ++i) tab[offset + first + i] = (rem << 16) | c.Value;
    } else {
      groups[r >> (rem - bits)].push_back(c);
    }
  }
  for (uint32_t p = 0; p < groups.size(); ++p) {
    if (groups[p].empty()) continue;
    uint32_t maxRem = 0;
    for (const TCode& c : groups[p]) maxRem = std::max(maxRem, c.Len - consumed - bits);
    // Narrow subtables keep the whole decoder small enough for the cache.
    const uint32_t sub = std::min(maxRem, 6u);
    // The recursion can reallocate tab, so entries are addressed by index, not by pointer. A
    // 19-bit code passes through levels of 10, 6 and up to 3 bits.
    const uint32_t at = BuildLevel(tab, groups[p], consumed + bits, sub);
    tab[offset + p] = 0x80000000u | (sub << 24) | at;
  }
  return offset;
}

void Build(THuffDecoder& d, const std::vector<TCode>& codes) {
  uint32_t maxLen = 0;
  for (const TCode& c : codes) maxLen = std::max(maxLen, c.Len);
  d.RootBits = std::min(maxLen, 10u);
  BuildLevel(d.Table, codes, 0, d.RootBits);
}

struct TDecoders {
  THuffDecoder Pair[32];
  THuffDecoder Quad[2];

  TDecoders() {
    for (uint32_t t = 0; t < 32; ++t) {
      const MpegTables::THuffTable& h = MpegTables::HuffTables[t];
      Pair[t].Linbits = h.Linbits;
      if (!h.Count) continue;
      std::vector<TCode> codes;
      for (uint32_t i = 0; i < h.Count; ++i)
        codes.push_back({h.Codes[i].Code, h.Codes[i].Len, uint32_t(h.Codes[i].X << 4 | h.Codes[i].Y)});
      Build(Pair[t], codes);
    }
    for (uint32_t k = 0; k < 2; ++k) {
      std::vector<TCode> codes;
      for (const auto& c : MpegTables::Count1Tables[k])
        codes.push_back({c.Code, c.Len, uint32_t(c.V << 3 | c.W << 2 | c.X << 1 | c.Y)});
      Build(Quad[k], codes);
    }
  }
};

const TDecoders& Decoders() {
  static const TDecoders d;
  return d;
}

}  // namespace

const THuffDecoder& HuffPairDecoder(uint32_t Table) { return Decoders().Pair[Table & 31]; }

const THuffDecoder& HuffQuadDecoder(uint32_t Table) { return Decoders().Quad[Table & 1]; }

}  // namespace MpegAudio
