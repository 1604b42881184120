#pragma once
// The quantisation loops: for every granule and channel of a frame, the global gain that
// fits the bit budget (inner loop) and the scalefactors that push the noise of each band
// below its allowed distortion (outer loop), then the side information and quantised
// values that the bitstream encoder writes.
#include <cstdint>

#include "huffcod.h"

struct CodChannel;
struct LoopKernel;

constexpr int32_t MaxBandRecords = 39;

// The coded form of one granule and channel.
struct GranuleSide {
  int32_t BlockType;   // 0..6
  int32_t GlobalGain;  // g + 150
  int32_t ScalefacScale;
  int32_t Preflag;
  int32_t SubblockGain[3];
  int32_t ScalefacCompress;
  int32_t Slen[4];            // bits of each partition's scalefactors
  int32_t PartitionBands[4];  // band records of each partition
  int32_t Part2Bits;
  int32_t Part23;
  int32_t IntensityScale;
  HuffSelection Huff;
  int32_t Scalefactors[MaxBandRecords];  // per band record, in coded order
  int32_t Values[576];                   // signed quantised values, in coded order
};

// Rate: the coding rate. Reads "amp", "hfs", "mol" and "itm" from the registry. Null when
// memory runs out.
LoopKernel* CreateLoopKernel(int32_t Channels, int32_t GranulesPerFrame, int32_t Rate);
void DeleteLoopKernel(LoopKernel* Kernel);
// Prepares the granule of every channel; after the last granule of a frame runs the loops
// with the frame's budgets (granule-major: Budgets[gr x channels + ch]).
void AdvanceLoopKernel(LoopKernel* Kernel, CodChannel* const* Channels, const int32_t* Budgets);
bool LoopFrameReady(const LoopKernel* Kernel);
const GranuleSide* GetGranuleSide(const LoopKernel* Kernel, int32_t Granule, int32_t Channel);

// The standard's scalefac_compress and slen coding of a set of scalefactors (also used by
// the loops to count). Version 0 MPEG-1, else MPEG-2 rules; IntensityRight: the right
// channel of an intensity-coded granule; DontCare: per band record, bands whose value
// the decoder ignores. Returns the part2 bits, or -1 when no coding holds the values.
int32_t CodeScalefactors(int32_t Version, int32_t BlockType, bool IntensityRight, int32_t Preflag,
                         int32_t* Scalefactors, const bool* DontCare, GranuleSide* Side);

// x^(4/3) for x = 0..8191, computed once.
const float* Pow43Table();
