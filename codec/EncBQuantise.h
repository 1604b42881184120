#pragma once
// Engine B's quantisation: one step-size offset per band from its threshold, the
// scalefactors, subblock gains, preflag and scalefactor scale that realise them, and the
// rate loop that raises only the global gain until the granule fits its bit ceiling.
#include <cstdint>

#include "EncBAnalysis.h"
#include "EncBFrameWriter.h"
#include "EncBRateControl.h"

constexpr int32_t SfZero = -9999;  // a band quantised to zero

struct EncBChannelRecord {
  int32_t Q[576];                 // signed quantised values
  int32_t BandMax[EncBMaxBands];  // largest magnitude per band
  int32_t Sf[EncBMaxBands];       // SfZero for a band quantised to zero (written as 0)
  int32_t GlobalGain;             // the ISO global_gain less 150
  int32_t SubblockGain[3];
  int32_t ScalefacScale, Preflag, ScalefacCompress;
  int32_t GroupBands[4], GroupBits[4];  // the scalefactor groups as written
  int32_t Part23;
  int32_t BlockType;
  int32_t BandCount;
  int32_t Start[EncBMaxBands + 1];
  int32_t CodedEnd;
  HuffmanChoice Huff;
};

struct GranuleRecord {
  EncBChannelRecord Ch[2];
  int32_t Bits;
};

struct QuantiseSetup {
  int32_t Version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int32_t Channels;
  bool FullSearch;
};

// Fills the record for the granule; returns 0.
int32_t EncodeGranule(RateControl* Rc, const QuantiseSetup& Setup, GranuleAnalysis* A, GranuleRecord* R);

namespace EncBQuantiseDetail {
// The offset of each band (quarter steps; SfZero for a band left at zero).
void EstimateOffsets(const EncBChannelAnalysis& A, const BandStatsResult& S, int32_t* Offset);
// Scalefactors, subblock gains, preflag, scalefactor scale and the global gain that
// realise the offsets.
void DeriveScalefactors(const EncBChannelAnalysis& A, const int32_t* Offset, bool PreflagAllowed, EncBChannelRecord* R);
// Picks the scalefactor compression of the record's scalefactors; false when none fits.
bool ChooseScalefacCompressMpeg1(EncBChannelRecord* R);
bool ChooseScalefacCompressMpeg2(EncBChannelRecord* R, bool Intensity, const bool* IsBand);
int32_t ScalefactorBits(const EncBChannelRecord& R);
}  // namespace EncBQuantiseDetail
