/*
 * Chooses Huffman tables for a quantised spectrum, counts their bits and writes the codes.
 * SelectHuffmanTables cuts the lines from the top into zeros, quads of values up to 1 and big
 * values, then tries the splits from RegionSplits and lets BestTable pick a table for each region.
 * WriteHuffmanData later replays that selection, so its values must be the ones the selection was
 * made for. Counting uses the values directly as table indices and needs magnitudes, while writing
 * takes signed values. Both sides draw on one set of lookup tables, built on first use.
 */
#include "huffcod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../mathlib/vec4.h"
#include "bit_fram.h"
#include "mpegaudio/MpegAudioTables.h"

namespace {

// Code words and lengths of every big-value table, indexed by x x 16 + y, and the packed
// length tables of the groups that are counted together. Lengths include one sign bit per
// non-zero component; for tables 16-31 a component of 15 stands for the escape.
struct THuffData {
  uint32_t Code[32][256];
  uint8_t Len[32][256];                                               // code length only
  uint8_t SignedLen[32][256];                                         // with the sign bits
  uint32_t Pack2_3[256], Pack5_6[256], Pack13_15[256], PackEsc[256];  // two 16-bit fields
  uint32_t Pack7_9[256], Pack10_12[256];                              // three 10-bit fields
  uint32_t C1Code[2][16];
  uint8_t C1Len[2][16];  // code length only
  uint8_t C1SignedLen[2][16];
};

const THuffData& HuffData() {
  // The static initialiser runs exactly once, even when several threads arrive together. The
  // tables are kept until the program ends.
  static const THuffData* data = [] {
    THuffData* d = new THuffData();
    for (int32_t t = 0; t < 32; ++t) {
      const MpegTables::THuffTable& tab = MpegTables::HuffTables[t];
      for (uint16_t i = 0; i < tab.Count; ++i) {
        const MpegTables::THuffPairCode& c = tab.Codes[i];
        const int32_t k = c.X * 16 + c.Y;
        d->Code[t][k] = c.Code;
        d->Len[t][k] = c.Len;
        d->SignedLen[t][k] = uint8_t(c.Len + (c.X != 0) + (c.Y != 0));
      }
    }
    for (int32_t k = 0; k < 256; ++k) {
      // Packing lengths side by side lets a single addition per pair count two or three tables at
      // once.
      auto two = [&](int32_t a, int32_t b) { return (uint32_t(d->SignedLen[a][k]) << 16) | d->SignedLen[b][k]; };
      auto three = [&](int32_t a, int32_t b, int32_t c) {
        return (uint32_t(d->SignedLen[a][k]) << 20) | (uint32_t(d->SignedLen[b][k]) << 10) | d->SignedLen[c][k];
      };
      d->Pack2_3[k] = two(2, 3);
      d->Pack5_6[k] = two(5, 6);
      d->Pack13_15[k] = two(13, 15);
      // One entry for each escape family is enough: tables 16-23 share their code lengths, as do
      // 24-31, and differ only in the escape bits, which CountEscape adds.
      d->PackEsc[k] = two(16, 24);
      d->Pack7_9[k] = three(7, 8, 9);
      d->Pack10_12[k] = three(10, 11, 12);
    }
    for (int32_t t = 0; t < 2; ++t)
      for (const MpegTables::TCount1Code& c : MpegTables::Count1Tables[t]) {
        const int32_t k = c.V * 8 + c.W * 4 + c.X * 2 + c.Y;
        d->C1Code[t][k] = c.Code;
        d->C1Len[t][k] = c.Len;
        d->C1SignedLen[t][k] = uint8_t(c.Len + c.V + c.W + c.X + c.Y);
      }
    return d;
  }();
  return *data;
}

// One row of the candidate list: the largest magnitude it covers and the tables it tries.
struct TCandidateRow {
  int32_t Bound;
  int32_t Count;
  int32_t Tables[3];
};
// Ordered by rising bound, because BestTable takes the first row that fits. An escape row ends
// where one of its tables runs out: table 25 has 5 escape bits, so it reaches 15 + 31 = 46.
const TCandidateRow CandidateRows[19] = {
    {0, 1, {0}},          {1, 1, {1}},         {2, 2, {2, 3}},      {3, 2, {5, 6}},      {5, 3, {7, 8, 9}},
    {7, 3, {10, 11, 12}}, {15, 2, {13, 15}},   {16, 2, {16, 24}},   {18, 2, {17, 24}},   {22, 2, {18, 24}},
    {30, 2, {19, 24}},    {46, 2, {20, 25}},   {78, 2, {20, 26}},   {142, 2, {21, 27}},  {270, 2, {21, 28}},
    {526, 2, {22, 29}},   {1038, 2, {22, 30}}, {2062, 2, {23, 30}}, {8206, 2, {23, 31}},
};

// The lower field must not carry into the upper one. Even 288 pairs of 47 bits make only 13536,
// well inside 16 bits.
inline void CountTwo(const uint32_t* pack, const int32_t* v, int32_t pairs, int32_t* bits) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < pairs; ++i) sum += pack[v[2 * i] * 16 + v[2 * i + 1]];
  bits[0] = int32_t(sum >> 16);
  bits[1] = int32_t(sum & 0xFFFF);
}

// A 10-bit field holds at most 1023, so the sums are emptied every 78 pairs. That suffices for
// pairs of up to 13 bits, as 78 * 13 = 1014.
inline void CountThree(const uint32_t* pack, const int32_t* v, int32_t pairs, int32_t* bits) {
  bits[0] = bits[1] = bits[2] = 0;
  for (int32_t i = 0; i < pairs; i += 78) {
    const int32_t end = std::min(pairs, i + 78);
    uint32_t sum = 0;
    for (int32_t j = i; j < end; ++j) sum += pack[v[2 * j] * 16 + v[2 * j + 1]];
    bits[0] += int32_t(sum >> 20);
    bits[1] += int32_t((sum >> 10) & 0x3FF);
    bits[2] += int32_t(sum & 0x3FF);
  }
}

inline void CountEscape(const uint32_t* pack, int32_t lin1, int32_t lin2, const int32_t* v, int32_t pairs,
                        int32_t* bits) {
  const uint32_t lin = (uint32_t(lin1) << 16) | uint32_t(lin2);
  uint32_t sum = 0;
  for (int32_t i = 0; i < pairs; ++i) {
    const int32_t x = v[2 * i], y = v[2 * i + 1];
    // A value of exactly 15 also pays for the escape bits, since code 15 always announces them;
    // lin adds them to both fields at once.
    sum += pack[std::min(x, 15) * 16 + std::min(y, 15)] + (x >= 15 ? lin : 0) + (y >= 15 ? lin : 0);
  }
  bits[0] = int32_t(sum >> 16);
  bits[1] = int32_t(sum & 0xFFFF);
}

const int32_t LinbitsOf[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                               1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// The cheapest table for a run of pairs and its bits.
int32_t BestTable(const int32_t* v, int32_t pairs, int32_t* table) {
  if (pairs <= 0) {
    *table = 0;
    return 0;
  }
  // The largest value, four lanes at a time.
  V4i m4 = {0, 0, 0, 0};
  int32_t i = 0;
  for (; i + 4 <= 2 * pairs; i += 4) {
    V4i x;
    std::memcpy(&x, v + i, sizeof x);
    m4 = x > m4 ? x : m4;
  }
  int32_t m = std::max(std::max(m4[0], m4[1]), std::max(m4[2], m4[3]));
  // Takes in the last two values when the number of pairs is odd.
  for (; i < 2 * pairs; ++i) m = std::max(m, v[i]);
  // The default row counts anything above its bound as if it fitted, so values must not exceed
  // 8206, which is 15 plus the largest 13-bit escape.
  const TCandidateRow* row = &CandidateRows[18];
  for (const TCandidateRow& r : CandidateRows)
    if (r.Bound >= m) {
      row = &r;
      break;
    }
  const THuffData& d = HuffData();
  int32_t bits[3] = {0, 0, 0};
  switch (row->Tables[0]) {
    // All values are 0: table 0 costs no bits and writes none.
    case 0: break;
    case 1:
      for (int32_t i = 0; i < pairs; ++i) bits[0] += d.SignedLen[1][v[2 * i] * 16 + v[2 * i + 1]];
      break;
    case 2: CountTwo(d.Pack2_3, v, pairs, bits); break;
    case 5: CountTwo(d.Pack5_6, v, pairs, bits); break;
    case 7: CountThree(d.Pack7_9, v, pairs, bits); break;
    case 10: CountThree(d.Pack10_12, v, pairs, bits); break;
    case 13: CountTwo(d.Pack13_15, v, pairs, bits); break;
    default: CountEscape(d.PackEsc, LinbitsOf[row->Tables[0]], LinbitsOf[row->Tables[1]], v, pairs, bits); break;
  }
  int32_t best = 0;
  // The strict comparison keeps the first table of the row when the counts are equal.
  for (int32_t i = 1; i < row->Count; ++i)
    if (bits[i] < bits[best]) best = i;
  *table = row->Tables[best];
  return bits[best];
}

}  // namespace

int32_t HuffmanLinbits(int32_t Table) { return Table >= 0 && Table < 32 ? LinbitsOf[Table] : 0; }

// Counts with a given table instead of looking for the best one. Below table 16 there is no
// escape, so the values must lie within what the table covers.
int32_t CountPairBits(const int32_t* Values, int32_t Pairs, int32_t Table) {
  const THuffData& d = HuffData();
  int32_t bits = 0;
  const int32_t lin = HuffmanLinbits(Table);
  for (int32_t i = 0; i < Pairs; ++i) {
    int32_t x = Values[2 * i], y = Values[2 * i + 1];
    if (Table >= 16) {
      bits += (x >= 15 ? lin : 0) + (y >= 15 ? lin : 0);
      x = std::min(x, 15);
      y = std::min(y, 15);
    }
    bits += d.SignedLen[Table][x * 16 + y];
  }
  return bits;
}

int32_t RegionSplits(int32_t BigValues, int32_t BlockType, const HuffBand* Bands, int32_t BandCount, bool FullSearch,
                     RegionSplit* Out) {
  // Window-switched blocks send no region counts, so the border is fixed and only two regions
  // exist: 9 entries for type 2, otherwise 8.
  if (BlockType != 0) {
    const int32_t r0 = std::min(BlockType == 2 ? 9 : 8, BandCount);
    Out[0] = RegionSplit{{r0, BandCount - r0, 0}};
    return 1;
  }
  // d is the number of bands that start inside the big values; only those are worth splitting.
  int32_t d = 0;
  while (d < BandCount && Bands[d].Start < 2 * BigValues) ++d;
  if (FullSearch) {
    if (d < 3) {
      Out[0] = RegionSplit{{1, 1, 0}};
      return 1;
    }
    int32_t n = 0;
    // The limits come from the side information, which stores the counts less one in 4 and 3 bits.
    // At most 16 * 8 = 128 splits result, the size of the caller's array, and the last region
    // keeps at least one band.
    for (int32_t r0 = 1; r0 <= 16; ++r0)
      for (int32_t r1 = 1; r1 <= 8; ++r1)
        if (d - r0 - r1 >= 1) Out[n++] = RegionSplit{{r0, r1, d - r0 - r1}};
    return n;
  }
  // Without the search the bands are cut into rough thirds: 10 bands give 3, 4 and 3, and 22 give
  // 7, 8 and 7.
  int32_t r0 = int32_t(std::lround(d / 3.0));
  r0 = std::min(16, std::max(1, r0));
  const int32_t r = d - r0;
  // With at most one band nothing is left for the second region, yet it still gets a count of 1
  // because the stored field cannot express 0 bands.
  if (r <= 0) {
    Out[0] = RegionSplit{{r0, 1, 0}};
    return 1;
  }
  const int32_t r1 = std::min(8, std::max(1, (r + 1) / 2));
  Out[0] = RegionSplit{{r0, r1, std::max(0, r - r1)}};
  return 1;
}

int32_t SelectHuffmanTables(const int32_t* Values, int32_t N, int32_t BlockType, const HuffBand* Bands,
                            int32_t BandCount, bool FullSearch, HuffSelection* Out) {
  const THuffData& d = HuffData();
  HuffSelection s{};
  // An odd N is rounded up to an even one, so the value after the last must be readable. From here
  // on top stays even, which the pairs depend on.
  int32_t top = std::min(576, std::max(0, N + (N & 1)));
  while (top >= 4 && (Values[top - 1] | Values[top - 2] | Values[top - 3] | Values[top - 4]) == 0) top -= 4;
  while (top >= 2 && Values[top - 1] == 0 && Values[top - 2] == 0) top -= 2;
  s.ZeroLines = 576 - top;
  int32_t a = 0, b = 0;
  // Takes quads from the top down until one holds a value above 1. For 5 3 0 1 1 0 the quad 0 1 1
  // 0 is taken, and 5 3 remains as one big-value pair.
  while (top >= 4) {
    const int32_t* q = Values + top - 4;
    if (q[0] > 1 || q[1] > 1 || q[2] > 1 || q[3] > 1) break;
    const int32_t k = q[0] * 8 + q[1] * 4 + q[2] * 2 + q[3];
    a += d.C1SignedLen[0][k];
    b += d.C1SignedLen[1][k];
    ++s.Quads;
    top -= 4;
  }
  s.Count1Table = b < a ? 1 : 0;
  s.Count1Bits = b < a ? b : a;
  s.BigValues = top / 2;
  s.Regions = BlockType == 0 ? 3 : 2;
  s.Bits = s.Count1Bits;
  if (s.BigValues > 0) {
    // Too large to rebuild on the stack for each call, and kept per thread so that parallel
    // encoders do not overwrite each other's splits.
    static thread_local RegionSplit splits[16 * 8];
    const int32_t n = RegionSplits(s.BigValues, BlockType, Bands, BandCount, FullSearch && BlockType == 0, splits);
    int32_t bestBits = -1;
    for (int32_t c = 0; c < n; ++c) {
      int32_t lines[3], used = 0, band = 0;
      for (int32_t r = 0; r < 3; ++r) {
        int32_t w = 0;
        for (int32_t k = 0; k < splits[c].Bands[r] && band < BandCount; ++k, ++band) w += Bands[band].Width;
        if (r == s.Regions - 1) w = 2 * s.BigValues - used;  // the last region runs to big_values
        // Bands may reach beyond the big values, so a region is cut off there and later ones may
        // be empty.
        w = std::max(0, std::min(w, 2 * s.BigValues - used));
        lines[r] = w;
        used += w;
      }
      int32_t tables[3] = {0, 0, 0}, bits = 0, pos = 0;
      for (int32_t r = 0; r < s.Regions; ++r) {
        bits += BestTable(Values + pos, lines[r] / 2, &tables[r]);
        pos += lines[r];
      }
      // On equal cost the earlier split stays.
      if (bestBits < 0 || bits < bestBits) {
        bestBits = bits;
        for (int32_t r = 0; r < 3; ++r) {
          s.Table[r] = tables[r];
          s.Pairs[r] = lines[r] / 2;
        }
        // Stored less one, as the side information sends them.
        s.Region0Count = splits[c].Bands[0] - 1;
        s.Region1Count = splits[c].Bands[1] - 1;
      }
    }
    s.Bits += bestBits;
  }
  *Out = s;
  return s.Bits;
}

// Puts out the code word, then for each component its escape bits and its sign. A sign bit is sent
// only for non-zero values and is 1 for negative ones.
void WriteHuffmanPair(int32_t X, int32_t Y, int32_t Table, BitBuffer* Buffer) {
  if (Table == 0) return;
  const THuffData& d = HuffData();
  const int32_t lin = HuffmanLinbits(Table);
  int32_t ax = X < 0 ? -X : X, ay = Y < 0 ? -Y : Y;
  const int32_t cx = Table >= 16 ? std::min(ax, 15) : ax, cy = Table >= 16 ? std::min(ay, 15) : ay;
  const int32_t k = cx * 16 + cy;
  // Code word, escapes and signs gathered into one value of at most 47 bits.
  uint64_t v = 0;
  int32_t n = 0;
  auto add = [&](uint32_t bits, int32_t count) {
    v = (v << count) | (bits & ((uint64_t(1) << count) - 1));
    n += count;
  };
  add(d.Code[Table][k], d.Len[Table][k]);
  if (Table >= 16 && ax >= 15) add(uint32_t(ax - 15), lin);
  if (ax) add(X < 0, 1);
  if (Table >= 16 && ay >= 15) add(uint32_t(ay - 15), lin);
  if (ay) add(Y < 0, 1);
  // PutBits takes at most 32 bits, so a longer value goes out in two parts, upper bits first.
  if (n > 32) PutBits(Buffer, uint32_t(v >> 32), n - 32);
  PutBits(Buffer, uint32_t(v), std::min(n, 32));
}

void WriteCount1Quad(int32_t V, int32_t W, int32_t X, int32_t Y, int32_t Table, BitBuffer* Buffer) {
  const THuffData& d = HuffData();
  // Only zero or non-zero matters for the code; the signs follow in the order V, W, X, Y.
  const int32_t k = (V != 0) * 8 + (W != 0) * 4 + (X != 0) * 2 + (Y != 0);
  int32_t n = d.C1Len[Table & 1][k];
  uint32_t v = d.C1Code[Table & 1][k] & ((1u << n) - 1);
  for (const int32_t c : {V, W, X, Y})
    if (c) v = (v << 1) | (c < 0), ++n;
  PutBits(Buffer, v, n);
}

// Follows the order of the lines: the regions with their own tables, then the quads. Zero lines at
// the top are not sent; a decoder infers them when the granule's bits run out.
void WriteHuffmanData(const int32_t* Values, const HuffSelection& s, BitBuffer* Buffer) {
  int32_t pos = 0;
  for (int32_t r = 0; r < s.Regions; ++r)
    for (int32_t i = 0; i < s.Pairs[r]; ++i, pos += 2)
      WriteHuffmanPair(Values[pos], Values[pos + 1], s.Table[r], Buffer);
  for (int32_t q = 0; q < s.Quads; ++q, pos += 4)
    WriteCount1Quad(Values[pos], Values[pos + 1], Values[pos + 2], Values[pos + 3], s.Count1Table, Buffer);
}
