#pragma once
// The mid/side decision of a stereo pair: the perceptual entropy of mid and side against
// the pair's thresholds, a hysteresis between granules, one decision per frame, and for a
// mid/side frame the mid and side thresholds per scalefactor band, the spectra turned into
// mid and side, and optionally weak side lines cleared.
#include <cstdint>

#include "../psycommon/ad_param.h"
#include "../psycommon/cb_param.h"
#include "psy_types.h"

struct MsBlock {
  float Louder[1024];  // per line the value of the louder channel (complex)
  float MidE[MAX_CB];
  float SideE[MAX_CB];
  float Thr[MAX_CB];  // the smaller of left and right
};

struct MsChannel {
  int32_t RateClass;
  const CbParam *CbLong, *CbShort;
  const PsyParam *PsyLong, *PsyShort;
  const AdaptParam *AdaptLong, *AdaptShort;
  int32_t Decision;      // of the frame
  int32_t PrevDecision;  // of the previous granule
  int32_t BlockType;
  int32_t Starving;
  MsBlock Long;
  MsBlock Short[3];
  float PeMid, PeSide;
  // Per long scalefactor band.
  float Tonality[LongSfbCount];  // the larger of the left and right mean tonality
  float RightTonality[LongSfbCount];
  float MidEnergy[LongSfbCount], MidRatio[LongSfbCount], MidThr[LongSfbCount];
  float SideEnergy[LongSfbCount], SideRatio[LongSfbCount], SideThr[LongSfbCount];
  // Per short block and band.
  float ShortMidEnergy[3][ShortSfbCount], ShortMidRatio[3][ShortSfbCount], ShortMidThr[3][ShortSfbCount];
  float ShortSideEnergy[3][ShortSfbCount], ShortSideRatio[3][ShortSfbCount], ShortSideThr[3][ShortSfbCount];
  int32_t LongCount;      // long bands handed over
  int32_t ShortFirst;     // first short band handed over (3 in mixed blocks)
  int32_t ShortCount[3];  // short bands handed over per block
  int32_t StarvedLines;
};

// Overlap-weighted mean per line of a band quantity over each scalefactor band; 0 where no
// band overlaps.
void SfbMeanFromBands(const AdaptParam* Adapt, const float* Values, const int32_t* Widths, float* Out);
// The same walk, summing value x overlap / band width.
void SfbSumFromBands(const AdaptParam* Adapt, const float* Values, const int32_t* Widths, float* Out);
