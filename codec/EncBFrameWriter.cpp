/*
 * Chooses Huffman tables for a quantised spectrum, prices it in bits, and packs the codes into
 * layer III frames that share a bit reservoir. HuffCount splits the spectrum into regions and
 * quadruples and records the cheapest tables; WriteFrame must receive that choice with the same
 * values, because it writes the codes by it. WriteFrame stores header and side information in a
 * queue and appends main data to one bit FIFO, and EmitOne joins the two once enough main data
 * exists to fill the frame's slot. The code tables are built on first use and shared by pricing
 * and writing.
 */
#include "EncBFrameWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "EncBQuantise.h"
#include "Mp3EncTables.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegCrc.h"

namespace {

// Table candidates by the largest magnitude of a region.
struct TRow {
  int32_t Limit;
  int32_t Count;
  int32_t Tables[3];
};
// Rows rise by Limit. From 16 on, a limit is 15 plus the largest value that the linbits of the
// row's narrower table can add: table 25 has five linbits, so its row ends at 15 + 31 = 46.
constexpr TRow Rows[] = {
    {0, 1, {0}},          {1, 1, {1}},         {2, 2, {2, 3}},      {3, 2, {5, 6}},      {5, 3, {7, 8, 9}},
    {7, 3, {10, 11, 12}}, {15, 2, {13, 15}},   {16, 2, {16, 24}},   {18, 2, {17, 24}},   {22, 2, {18, 24}},
    {30, 2, {19, 24}},    {46, 2, {20, 25}},   {78, 2, {20, 26}},   {142, 2, {21, 27}},  {270, 2, {21, 28}},
    {526, 2, {22, 29}},   {1038, 2, {22, 30}}, {2062, 2, {23, 30}}, {8206, 2, {23, 31}},
};
constexpr int32_t RowCount = sizeof(Rows) / sizeof(Rows[0]);

// Coding and measuring tables, derived once from the standard's code lists.
struct THuffEnc {
  uint32_t Code[32][256];
  uint8_t Len[32][256];
  int32_t Linbits[32];
  uint32_t Packed[RowCount][256];  // lengths with signs and linbits, two or three to a word
  uint32_t C1Code[2][16];
  uint8_t C1Len[2][16];
  uint8_t C1Cost[2][16];  // with the sign bits
  uint8_t RowOf[8207];    // candidate row by largest magnitude

  THuffEnc() {
    std::memset(this, 0, sizeof *this);
    for (int32_t t = 1; t < 32; ++t) {
      const MpegTables::THuffTable& h = MpegTables::HuffTables[t];
      Linbits[t] = h.Linbits;
      for (uint32_t i = 0; i < h.Count; ++i) {
        const MpegTables::THuffPairCode& c = h.Codes[i];
        Code[t][c.X * 16 + c.Y] = c.Code;
        Len[t][c.X * 16 + c.Y] = c.Len;
      }
    }
    for (int32_t r = 0; r < RowCount; ++r) {
      const int32_t shift = Rows[r].Count == 3 ? 10 : 16;
      for (int32_t x = 0; x < 16; ++x)
        for (int32_t y = 0; y < 16; ++y) {
          uint32_t packed = 0;
          for (int32_t k = 0; k < Rows[r].Count; ++k) {
            const int32_t t = Rows[r].Tables[k];
            if (t == 0) continue;
            const int32_t xlen = MpegTables::HuffTables[t].XLen;
            // Such a pair stays priced at 0 bits and would look like the cheapest choice; RowOf
            // keeps it from being looked up as long as BandMax is not below the real magnitudes.
            if (x >= xlen || y >= xlen) continue;
            uint32_t len = Len[t][x * 16 + y] + (x ? 1 : 0) + (y ? 1 : 0);
            // A 15 in a table with linbits is an escape, so it pays for them even when the value
            // is exactly 15 and the extra bits are zero.
            if (Linbits[t]) len += (x == 15 ? Linbits[t] : 0) + (y == 15 ? Linbits[t] : 0);
            packed |= len << (shift * k);
          }
          Packed[r][x * 16 + y] = packed;
        }
    }
    for (int32_t t = 0; t < 2; ++t)
      for (const MpegTables::TCount1Code& c : MpegTables::Count1Tables[t]) {
        const int32_t i = c.V * 8 + c.W * 4 + c.X * 2 + c.Y;
        C1Code[t][i] = c.Code;
        C1Len[t][i] = c.Len;
        C1Cost[t][i] = uint8_t(c.Len + c.V + c.W + c.X + c.Y);
      }
    for (int32_t m = 0, r = 0; m <= 8206; ++m) {
      while (Rows[r].Limit < m) ++r;
      RowOf[m] = uint8_t(r);
    }
  }
};

const THuffEnc& Enc() {
  static const THuffEnc t;
  return t;
}

inline int32_t Clip15(int32_t v) { return v < 15 ? v : 15; }

// Prices the pairs of [Lo, Hi) with the row's tables; returns the cheapest table and
// its bits (the first listed on a tie).
int32_t PriceRegion(const int32_t* Mag, int32_t Lo, int32_t Hi, int32_t Row, int32_t* Bits) {
  const THuffEnc& h = Enc();
  const TRow& row = Rows[Row];
  // Table 0 codes a region of zeros with no bits at all, and HuffWritePair accordingly writes
  // nothing for it.
  if (row.Tables[0] == 0 || Hi <= Lo) {
    *Bits = 0;
    return row.Tables[0];
  }
  const uint32_t* p = h.Packed[Row];
  int32_t sum[3] = {0, 0, 0};
  if (row.Count == 3) {
    // Runs of at most 78 pairs keep the 10-bit fields from overflowing.
    for (int32_t start = Lo; start < Hi; start += 156) {
      // A field holds at most 1023, and 78 pairs of 13 bits make 1014.
      const int32_t stop = std::min(Hi, start + 156);
      uint32_t acc = 0;
      for (int32_t i = start; i < stop; i += 2) acc += p[Clip15(Mag[i]) * 16 + Clip15(Mag[i + 1])];
      sum[0] += int32_t(acc & 1023);
      sum[1] += int32_t((acc >> 10) & 1023);
      sum[2] += int32_t(acc >> 20);
    }
  } else {
    uint32_t acc = 0;
    for (int32_t i = Lo; i < Hi; i += 2) acc += p[Clip15(Mag[i]) * 16 + Clip15(Mag[i + 1])];
    sum[0] = int32_t(acc & 0xFFFF);
    sum[1] = int32_t(acc >> 16);
  }
  int32_t best = 0;
  for (int32_t k = 1; k < row.Count; ++k)
    if (sum[k] < sum[best]) best = k;
  *Bits = sum[best];
  return row.Tables[best];
}

// A band that the region only touches counts with its full maximum, so the result can be too high,
// which may cost bits, but not too low, which would pick a table unable to code the values. The
// cap keeps the index inside RowOf.
int32_t RegionMax(const HuffBands& B, const int32_t* BandMax, int32_t Lo, int32_t Hi) {
  int32_t m = 0;
  for (int32_t k = 0; k < B.BandCount; ++k)
    if (B.Start[k] < Hi && B.Start[k + 1] > Lo) m = std::max(m, BandMax[k]);
  return std::min(m, 8206);
}

}  // namespace

// BandMax has to match Q, since the tables are picked from it and not from the values themselves.
// The spectrum is read as big-value pairs from the bottom, quadruples of 0 and 1 above them, and
// trailing zeros, which cost nothing.
int32_t HuffCount(const HuffBands& B, bool FullSearch, const int32_t* Q, const int32_t* BandMax, HuffmanChoice* C) {
  const THuffEnc& h = Enc();
  int32_t mag[576];
  int32_t end = std::min(B.CodedEnd, 576);
  for (int32_t i = 0; i < end; ++i) mag[i] = Q[i] < 0 ? -Q[i] : Q[i];
  while (end >= 2 && mag[end - 1] == 0 && mag[end - 2] == 0) end -= 2;
  // Quadruples of 0 and 1 downward from the top of the nonzero part.
  int32_t c1 = end, costA = 0, costB = 0, quads = 0;
  while (c1 >= 4 && mag[c1 - 1] <= 1 && mag[c1 - 2] <= 1 && mag[c1 - 3] <= 1 && mag[c1 - 4] <= 1) {
    const int32_t idx = mag[c1 - 4] * 8 + mag[c1 - 3] * 4 + mag[c1 - 2] * 2 + mag[c1 - 1];
    costA += h.C1Cost[0][idx];
    costB += h.C1Cost[1][idx];
    c1 -= 4;
    ++quads;
  }
  *C = HuffmanChoice{};
  C->Count1 = quads;
  C->Count1Table = costB < costA ? 1 : 0;
  C->Count1Bits = C->Count1Table ? costB : costA;
  // With 22 lines left after trimming, the top eight at most 1 and a 3 among the four below, c1
  // stops at 14: two quadruples and seven pairs.
  C->BigValues = c1 / 2;
  const int32_t bigEnd = c1;

  if (B.BlockType != BT_LONG) {
    C->Regions = 2;
    // These blocks send no region counts, so the split must be the one a decoder assumes: three
    // bands of three windows (9 entries) for short blocks, eight bands for start and stop blocks.
    const int32_t r0 = std::min(B.Start[B.BlockType == BT_SHORT ? 9 : 8], bigEnd);
    C->RegionEnd[0] = r0;
    C->RegionEnd[1] = C->RegionEnd[2] = bigEnd;
    int32_t b0, b1;
    C->Table[0] = PriceRegion(mag, 0, r0, h.RowOf[RegionMax(B, BandMax, 0, r0)], &b0);
    C->Table[1] = PriceRegion(mag, r0, bigEnd, h.RowOf[RegionMax(B, BandMax, r0, bigEnd)], &b1);
    C->BigBits = b0 + b1;
    C->Region0Count = B.BlockType == BT_SHORT ? 8 : 7;
    C->Region1Count = 36;
    C->Bits = C->BigBits + C->Count1Bits;
    return C->Bits;
  }

  int32_t c = 0;
  while (c < B.BandCount && B.Start[c] < bigEnd) ++c;
  // Prices a split into r0 bands, r1 bands and the rest, and fills in the tables and ends of Out.
  // The counts are stored less one, as the bitstream carries them, and ends past the last
  // big-value pair shrink to it, leaving an empty region.
  auto cost = [&](int32_t r0, int32_t r1, HuffmanChoice* Out) {
    const int32_t e0 = std::min(B.Start[std::min(r0, B.BandCount)], bigEnd);
    const int32_t e1 = std::min(B.Start[std::min(r0 + r1, B.BandCount)], bigEnd);
    const int32_t lo[3] = {0, e0, e1}, hi[3] = {e0, e1, bigEnd};
    int32_t total = 0;
    for (int32_t k = 0; k < 3; ++k) {
      int32_t bits;
      Out->Table[k] = PriceRegion(mag, lo[k], hi[k], h.RowOf[RegionMax(B, BandMax, lo[k], hi[k])], &bits);
      total += bits;
      Out->RegionEnd[k] = hi[k];
    }
    Out->Region0Count = r0 - 1;
    Out->Region1Count = r1 - 1;
    return total;
  };
  int32_t best = 0;
  if (!FullSearch) {
    // Region 0: c / 3 bands rounded (halves up), region 1: half the rest rounded up.
    const int32_t r0 = c <= 1 ? 1 : std::min(16, (2 * c + 3) / 6);
    // For c = 22, r0 is 7, so 15 bands remain and r1 becomes 8, leaving 7 for the last region. The
    // caps of 16 and 8 are what the 4-bit and 3-bit count fields can express.
    const int32_t rem = c - r0;
    int32_t r1 = rem <= 0 ? 1 : std::min(8, (rem + 1) / 2);
    best = cost(r0, r1, C);
  } else {
    // At 24000 Hz FFmpeg's decoder ends long band 17 at line 330, not at the
    // standard's 332: a region that ends there would send it on with the wrong table.
    const int32_t disputed = B.BandCount == 22 && B.Start[17] == 278 && B.Start[18] == 332 ? 18 : -1;
    bool found = false;
    HuffmanChoice trial = *C;
    for (int32_t r0 = 1; r0 <= 16; ++r0)
      for (int32_t r1 = 1; r1 <= 8; ++r1) {
        // At least one band stays for the third region, so fewer than three used bands yield no
        // candidate and the fallback of cost(1, 1) applies.
        if (r0 + r1 > c - 1 || r0 + r1 == disputed) continue;
        const int32_t bits = cost(r0, r1, &trial);
        if (!found || bits < best) {
          best = bits;
          found = true;
          C->Table[0] = trial.Table[0], C->Table[1] = trial.Table[1], C->Table[2] = trial.Table[2];
          C->RegionEnd[0] = trial.RegionEnd[0], C->RegionEnd[1] = trial.RegionEnd[1];
          C->RegionEnd[2] = trial.RegionEnd[2];
          C->Region0Count = trial.Region0Count, C->Region1Count = trial.Region1Count;
        }
      }
    if (!found) best = cost(1, 1, C);
  }
  C->Regions = 3;
  C->BigBits = best;
  C->Bits = C->BigBits + C->Count1Bits;
  return C->Bits;
}

BitFifo::BitFifo(int32_t Bytes) : FBuf(new (std::nothrow) uint8_t[size_t(Bytes)]), FSize(Bytes) {}
BitFifo::~BitFifo() { delete[] FBuf; }

// Bits enter from the most significant end, and a byte reaches the ring only when full, while
// FBits counts at once. With 6 bits pending, the 3-bit value 5 (101) adds 10 to finish that byte
// and leaves 1 in the accumulator.
void BitFifo::Put(uint32_t Value, int32_t Bits) {
  FBits += Bits;
  for (int32_t i = Bits; i > 0;) {
    const int32_t take = std::min(i, 8 - FAccBits);
    FAcc = (FAcc << take) | ((Value >> (i - take)) & ((1u << take) - 1));
    FAccBits += take;
    i -= take;
    if (FAccBits == 8) {
      FBuf[FWrite] = uint8_t(FAcc);
      FWrite = FWrite + 1 == FSize ? 0 : FWrite + 1;
      FAcc = 0;
      FAccBits = 0;
    }
  }
}

void BitFifo::Take(uint8_t* To, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    To[i] = FBuf[FRead];
    FRead = (FRead + 1) % FSize;
  }
  FBits -= 8 * int64_t(Count);
}

// Each value's linbits and sign follow the code, x before y. With four linbits, X = -18 and Y = 2
// give the code of (15, 2), then 3 in four bits, sign 1, and sign 0.
void HuffWritePair(BitFifo& Out, int32_t Table, int32_t X, int32_t Y) {
  if (Table == 0) return;
  const THuffEnc& h = Enc();
  const int32_t ax = X < 0 ? -X : X, ay = Y < 0 ? -Y : Y;
  const int32_t lin = h.Linbits[Table];
  const int32_t cx = lin ? Clip15(ax) : ax, cy = lin ? Clip15(ay) : ay;
  Out.Put(h.Code[Table][cx * 16 + cy], h.Len[Table][cx * 16 + cy]);
  if (lin && ax >= 15) Out.Put(uint32_t(ax - 15), lin);
  if (ax) Out.Put(X < 0 ? 1 : 0, 1);
  if (lin && ay >= 15) Out.Put(uint32_t(ay - 15), lin);
  if (ay) Out.Put(Y < 0 ? 1 : 0, 1);
}

void HuffWriteQuad(BitFifo& Out, int32_t Table, int32_t V, int32_t W, int32_t X, int32_t Y) {
  const THuffEnc& h = Enc();
  const int32_t idx = (V ? 8 : 0) + (W ? 4 : 0) + (X ? 2 : 0) + (Y ? 1 : 0);
  Out.Put(h.C1Code[Table][idx], h.C1Len[Table][idx]);
  if (V) Out.Put(V < 0 ? 1 : 0, 1);
  if (W) Out.Put(W < 0 ? 1 : 0, 1);
  if (X) Out.Put(X < 0 ? 1 : 0, 1);
  if (Y) Out.Put(Y < 0 ? 1 : 0, 1);
}

namespace {

constexpr int32_t QueueSize = 64;
constexpr int32_t MaxSizes = 128;

struct TQueued {
  uint8_t Head[4 + 2 + 32];  // header, CRC, side information
  int32_t HeadBytes;
  int32_t SlotBytes;
};

// A plain MSB-first writer for a frame's header and side information.
struct TBits {
  uint8_t* P;
  int32_t Bit = 0;
  void Put(uint32_t v, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i, ++Bit) {
      // A byte is cleared when its first bit arrives, because queue entries are reused and still
      // hold an older head.
      if (Bit % 8 == 0) P[Bit / 8] = 0;
      if ((v >> i) & 1) P[Bit / 8] |= uint8_t(0x80 >> (Bit % 8));
    }
  }
};

}  // namespace

struct FrameWriter {
  FrameWriterParams P{};
  int32_t Version = 0, RateIndex = 0, Granules = 2, SideBits = 0;
  int32_t F[15] = {};
  int32_t Reservoir = 0;  // bytes: the next frame's main_data_begin
  BitFifo Main{16384};
  TQueued Queue[QueueSize];
  int32_t QHead = 0, QCount = 0;
  uint32_t Sizes[MaxSizes + 1] = {};
};

void FrameSizeTable(uint32_t Rate, int32_t* Bits15) {
  uint32_t version = 0, index = 0;
  Mp3EncTables::RateIndex(Rate, &version, &index);
  const uint64_t g = version == 0 ? 2 : 1;
  for (uint32_t i = 0; i < 15; ++i)
    Bits15[i] = int32_t(8 * (g * 576 * Mp3EncTables::Bitrate(version, i) / (8 * uint64_t(Rate))));
}

FrameWriter* FrameWriterCreate(const FrameWriterParams& Params) {
  uint32_t version, index;
  if (!Mp3EncTables::RateIndex(Params.Rate, &version, &index)) return nullptr;
  auto* w = new (std::nothrow) FrameWriter();
  if (!w) return nullptr;
  if (!w->Main.Ok()) {
    delete w;
    return nullptr;
  }
  w->P = Params;
  w->Version = int32_t(version);
  w->RateIndex = int32_t(index);
  w->Granules = version == 0 ? 2 : 1;
  const int32_t side = version == 0 ? (Params.Channels == 2 ? 256 : 136) : (Params.Channels == 2 ? 136 : 72);
  // A whole number of bytes in each case, for example 32 + 16 + 256 = 304 bits for two channels
  // with CRC in version 0; WriteFrame relies on it for byte alignment.
  w->SideBits = 32 + (Params.Crc ? 16 : 0) + side;
  FrameSizeTable(Params.Rate, w->F);
  return w;
}

void FrameWriterDelete(FrameWriter* Writer) { delete Writer; }
int32_t FrameWriterSideBits(const FrameWriter* Writer) { return Writer->SideBits; }
int32_t QueuedFrames(const FrameWriter* Writer) { return Writer->QCount; }
const uint32_t* EmittedSizes(const FrameWriter* Writer) { return Writer->Sizes; }
void ClearEmittedSizes(FrameWriter* Writer) { Writer->Sizes[0] = 0; }

namespace {

// Emits the oldest frame when it fits; Fill zero-fills main data that never came.
bool EmitOne(FrameWriter* w, uint8_t* Out, int32_t Capacity, int32_t* Emitted, bool Fill) {
  if (w->QCount == 0) return false;
  TQueued& q = w->Queue[w->QHead];
  const int64_t have = w->Main.BitsHeld() / 8;
  // A slot waits until main data fills it, which may take the next frames; a flush has nothing
  // more to wait for and pads with zeros.
  if (!Fill && have < q.SlotBytes) return false;
  const int32_t size = q.HeadBytes + q.SlotBytes;
  // Checked before anything is taken from the queue or the FIFO, so a frame that does not fit can
  // go out with a later call.
  if (*Emitted + size > Capacity) return false;
  uint8_t* p = Out + *Emitted;
  std::memcpy(p, q.Head, size_t(q.HeadBytes));
  const int32_t take = int32_t(std::min<int64_t>(have, q.SlotBytes));
  w->Main.Take(p + q.HeadBytes, take);
  std::memset(p + q.HeadBytes + take, 0, size_t(q.SlotBytes - take));
  *Emitted += size;
  if (w->Sizes[0] < MaxSizes) w->Sizes[1 + w->Sizes[0]++] = uint32_t(size);
  w->QHead = (w->QHead + 1) % QueueSize;
  --w->QCount;
  return true;
}

}  // namespace

void EmitReady(FrameWriter* Writer, uint8_t* Out, int32_t Capacity, int32_t* Emitted) {
  while (EmitOne(Writer, Out, Capacity, Emitted, false)) {
  }
}

void FlushFrames(FrameWriter* Writer, uint8_t* Out, int32_t Capacity, int32_t* Emitted) {
  while (EmitOne(Writer, Out, Capacity, Emitted, true)) {
  }
}

int32_t WriteFrame(FrameWriter* w, EncBChannelRecord* const (*Granules)[2], int32_t BitrateIndex, int32_t Padding,
                   int32_t ModeExtension, uint8_t* Out, int32_t Capacity, int32_t* Emitted) {
  const THuffEnc& h = Enc();
  const int32_t G = w->Granules, C = w->P.Channels, S = w->SideBits;
  const bool mpeg1 = w->Version == 0;
  const int32_t E = w->F[BitrateIndex] + 8 * Padding;
  int32_t rmax = mpeg1 ? 511 : 255;
  if (E + 8 * rmax > 7680) rmax = std::max(0, (7680 - E) / 8);
  int32_t p23[2][2] = {};
  int32_t H = 0;
  for (int32_t g = 0; g < G; ++g)
    for (int32_t c = 0; c < C; ++c) H += p23[g][c] = Granules[g][c]->Part23;
  // M is what would push the reservoir past its limit. With E = 3344, S = 288, H = 2000, 500 bytes
  // held and a limit of 511 it is 1056 - 88 = 968, and afterwards the reservoir is 500 + 382 - 371
  // = 511 bytes.
  int32_t M = E - S - H + 8 * (w->Reservoir - rmax);
  if (M > 0) {
    // Stuffing: inside each part2_3_length as far as zero quadruples fill the granule's
    // lines and the 12-bit field allows, in multiples of 4 bits; the rest as zero bits
    // after the last granule.
    const int32_t o = (M / (G * C)) & ~3;
    for (int32_t g = 0; g < G; ++g)
      for (int32_t c = 0; c < C; ++c) {
        const EncBChannelRecord& r = *Granules[g][c];
        const int32_t freeLines = 576 - 2 * r.Huff.BigValues - 4 * r.Huff.Count1;
        const int32_t zeroQuad = h.C1Len[r.Huff.Count1Table][0];
        const int32_t room = std::min(4095 - p23[g][c], freeLines / 4 * zeroQuad) & ~3;
        const int32_t add = std::max(0, std::min(o, room));
        p23[g][c] += add;
        H += add;
        M -= add;
      }
  } else {
    // Without a surplus only the last byte is completed, so H = 2003 gets 5 bits. The next frame's
    // main data has to start on a byte, as main_data_begin counts bytes.
    M = (8 - H % 8) % 8;
  }

  TQueued& q = w->Queue[(w->QHead + w->QCount) % QueueSize];
  TBits hb{q.Head};
  hb.Put(w->Version == 2 ? 0xFFE : 0xFFF, 12);
  hb.Put(mpeg1 ? 1 : 0, 1);
  hb.Put(1, 2);
  hb.Put(w->P.Crc ? 0 : 1, 1);
  hb.Put(uint32_t(BitrateIndex), 4);
  hb.Put(uint32_t(w->RateIndex), 2);
  hb.Put(uint32_t(Padding), 1);
  hb.Put(w->P.Private ? 1 : 0, 1);
  hb.Put(uint32_t(w->P.Mode), 2);
  hb.Put(uint32_t(C == 2 ? ModeExtension : 0), 2);
  hb.Put(w->P.Copyright ? 1 : 0, 1);
  hb.Put(w->P.Original ? 1 : 0, 1);
  hb.Put(0, 2);
  if (w->P.Crc) hb.Put(0, 16);
  const int32_t sideStart = hb.Bit / 8;
  // The reservoir as earlier frames left it; this frame's own effect is added only after its main
  // data is written.
  hb.Put(uint32_t(w->Reservoir), mpeg1 ? 9 : 8);
  hb.Put(0, mpeg1 ? (C == 1 ? 5 : 3) : (C == 1 ? 1 : 2));
  if (mpeg1) hb.Put(0, 4 * C);
  for (int32_t g = 0; g < G; ++g)
    for (int32_t c = 0; c < C; ++c) {
      const EncBChannelRecord& r = *Granules[g][c];
      hb.Put(uint32_t(p23[g][c]), 12);
      hb.Put(uint32_t(r.Huff.BigValues), 9);
      // The offset fits gains from -150 to 105 into the 8-bit field.
      hb.Put(uint32_t(r.GlobalGain + 150), 8);
      hb.Put(uint32_t(r.ScalefacCompress), mpeg1 ? 4 : 9);
      const bool ws = r.BlockType != BT_LONG;
      hb.Put(ws ? 1 : 0, 1);
      // Both branches write 22 bits, 2 + 1 + 10 + 9 or 15 + 4 + 3, so the side information keeps
      // its fixed length.
      if (ws) {
        hb.Put(uint32_t(r.BlockType), 2);
        hb.Put(0, 1);
        hb.Put(uint32_t(r.Huff.Table[0]), 5);
        hb.Put(uint32_t(r.Huff.Table[1]), 5);
        for (int32_t k = 0; k < 3; ++k) hb.Put(uint32_t(r.SubblockGain[k]), 3);
      } else {
        for (int32_t k = 0; k < 3; ++k) hb.Put(uint32_t(r.Huff.Table[k]), 5);
        hb.Put(uint32_t(r.Huff.Region0Count), 4);
        hb.Put(uint32_t(r.Huff.Region1Count), 3);
      }
      if (mpeg1) hb.Put(uint32_t(r.Preflag), 1);
      hb.Put(uint32_t(r.ScalefacScale), 1);
      hb.Put(uint32_t(r.Huff.Count1Table), 1);
    }
  q.HeadBytes = hb.Bit / 8;
  if (w->P.Crc) {
    uint16_t crc = MpegAudio::Crc16Bytes(MpegAudio::Crc16Start, q.Head + 2, 2);
    crc = MpegAudio::Crc16Bytes(crc, q.Head + sideStart, size_t(q.HeadBytes - sideStart));
    q.Head[4] = uint8_t(crc >> 8);
    q.Head[5] = uint8_t(crc);
  }
  q.SlotBytes = (E - S) / 8;

  // Main data.
  BitFifo& md = w->Main;
  for (int32_t g = 0; g < G; ++g)
    for (int32_t c = 0; c < C; ++c) {
      const EncBChannelRecord& r = *Granules[g][c];
      const int64_t start = md.BitsHeld();
      for (int32_t grp = 0, b = 0; grp < 4; ++grp)
        for (int32_t i = 0; i < r.GroupBands[grp]; ++i, ++b)
          if (r.GroupBits[grp]) md.Put(uint32_t(r.Sf[b]), r.GroupBits[grp]);
      const HuffmanChoice& hc = r.Huff;
      for (int32_t k = 0, i = 0; k < hc.Regions; ++k)
        for (; i < hc.RegionEnd[k]; i += 2) HuffWritePair(md, hc.Table[k], r.Q[i], r.Q[i + 1]);
      for (int32_t q4 = 0, i = 2 * hc.BigValues; q4 < hc.Count1; ++q4, i += 4)
        HuffWriteQuad(md, hc.Count1Table, r.Q[i], r.Q[i + 1], r.Q[i + 2], r.Q[i + 3]);
      // What remains is the stuffing added to p23. Ones are used because a zero quadruple is coded
      // as 1 or 1111 in the two count1 tables, so a decoder reads them as zero lines.
      int32_t pad = p23[g][c] - int32_t(md.BitsHeld() - start);
      while (pad > 0) {
        const int32_t n = std::min(pad, 32);
        md.Put(0xFFFFFFFFu, n);
        pad -= n;
      }
    }
  for (int32_t left = M; left > 0; left -= 32) md.Put(0, std::min(left, 32));
  // Slot bytes gained minus main-data bytes spent. The caller must keep H within the slot plus the
  // reservoir, or the count would turn negative.
  w->Reservoir += (E - S) / 8 - (H + M) / 8;
  ++w->QCount;
  EmitReady(w, Out, Capacity, Emitted);
  return H + M + S;
}
