#pragma once
// Layer III Huffman coding of one granule and channel: the zero, count1 and big-value
// regions, the region split, the table with the fewest bits for each region, fast bit
// counting with packed length tables, and the writing of code words.
#include <cstdint>

struct BitBuffer;

// What the coder needs of a band: its first line and width in the coded line order.
struct HuffBand {
  int32_t Start;
  int32_t Width;
};

struct HuffSelection {
  int32_t ZeroLines;    // lines of the zero region at the top
  int32_t Quads;        // count1 quadruples
  int32_t Count1Table;  // 0 = A, 1 = B
  int32_t Count1Bits;
  int32_t BigValues;                   // pairs
  int32_t Regions;                     // 3 for block type 0, 2 with window switching
  int32_t Table[3];                    // 0 for regions not used
  int32_t Region0Count, Region1Count;  // bands - 1
  int32_t Pairs[3];
  int32_t Bits;  // count1 + big values
};

// Magnitudes in Values (576, non-negative, at most 8206); N: lines up to the last non-zero
// pair. Bands: the band records in line order (long, short band-windows or mixed).
int32_t SelectHuffmanTables(const int32_t* Values, int32_t N, int32_t BlockType, const HuffBand* Bands,
                            int32_t BandCount, bool FullSearch, HuffSelection* Out);

// Candidate splits: up to 16 x 8 band counts (region 0, region 1, region 2).
struct RegionSplit {
  int32_t Bands[3];
};
int32_t RegionSplits(int32_t BigValues, int32_t BlockType, const HuffBand* Bands, int32_t BandCount, bool FullSearch,
                     RegionSplit* Out);

// Bits of a run of pairs in one table (magnitudes), and of a count1 quadruple run.
int32_t CountPairBits(const int32_t* Values, int32_t Pairs, int32_t Table);

// The linbits of a big-value table.
int32_t HuffmanLinbits(int32_t Table);

void WriteHuffmanPair(int32_t X, int32_t Y, int32_t Table, BitBuffer* Buffer);
void WriteCount1Quad(int32_t V, int32_t W, int32_t X, int32_t Y, int32_t Table, BitBuffer* Buffer);
// Every code word of a granule and channel (signed values, in coded line order).
void WriteHuffmanData(const int32_t* Values, const HuffSelection& Selection, BitBuffer* Buffer);
