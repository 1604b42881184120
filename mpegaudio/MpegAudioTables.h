#pragma once
// The standard's MPEG audio tables, generated at build time from the text files in data/.
// Every MPEG audio decoder and encoder of the system links this one module.
#include <cstdint>

namespace MpegTables {

// One code of a layer III big-value table: the pair (x, y) and its code word.
struct THuffPairCode {
  uint8_t X, Y, Len;
  uint32_t Code;  // Len bits, most significant first
};

// Big-value table n (0..31). Tables 0, 4 and 14 carry no codes (Count = 0).
struct THuffTable {
  uint8_t XLen, YLen, Linbits;
  const THuffPairCode* Codes;
  uint16_t Count;
};
extern const THuffTable HuffTables[32];

// Count1 tables A (0) and B (1): the quadruple (v, w, x, y) and its code word.
struct TCount1Code {
  uint8_t V, W, X, Y, Len;
  uint32_t Code;
};
extern const TCount1Code Count1Tables[2][16];

// Scale-factor band boundaries by rate index: 0..2 = 44100, 48000, 32000 (MPEG-1),
// 3..5 = 22050, 24000, 16000 (MPEG-2), 6..8 = 11025, 12000, 8000 (MPEG-2.5),
// that is version * 3 + sampling frequency index.
extern const uint32_t SfbRates[9];
extern const uint16_t SfbLong[9][23];   // lines 0..576
extern const uint16_t SfbShort[9][14];  // lines of one short window 0..192

// The polyphase filterbank window as exact integers: analysis window C[i] = n / 2^21,
// synthesis window D[i] = n / 2^16.
extern const int32_t FilterbankWindow[512];

// Layer II bit allocation.
struct TL2Class {
  uint32_t Steps;
  uint8_t Bits;
  bool Grouped;
};
extern const TL2Class L2Classes[17];

struct TL2AllocRow {
  uint8_t Nbal;        // width of the allocation field
  uint8_t Count;       // number of codes 1..Count with a step count
  uint32_t Steps[16];  // Steps[a - 1] for allocation code a
};
struct TL2AllocTable {
  const char* Name;
  uint8_t Sblimit;
  const TL2AllocRow* Rows;
};
// 3-B.2a, 3-B.2b, 3-B.2c, 3-B.2d, then the lower-sampling-frequency table.
extern const TL2AllocTable L2AllocTables[5];

// MPEG-2 lower-sampling-frequency layer III: scale factors per partition,
// [table 0..5][block kind: 0 long, 1 short, 2 mixed][partition 0..3].
extern const uint8_t LsfPartitions[6][3][4];

}  // namespace MpegTables
