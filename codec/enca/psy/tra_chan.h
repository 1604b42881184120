#pragma once
// The hybrid filterbank's second stage: per subband an 18-line MDCT (long blocks) or three
// 6-line MDCTs (short blocks), then the alias-reduction butterflies between long subbands.
#include <cstdint>

#include "psy_types.h"

struct MdctState {
  int32_t K;              // low subbands that stay long in mixed blocks
  int32_t KLine;          // start line of the scalefactor band that fixes K
  float History[32][36];  // per subband: the previous granule's 18 samples, then the current 18
};

// K = start line of long scalefactor band 8 (rate class 0) or 6 (classes 1, 2) / 18.
MdctState* CreateMdct(int32_t RateClass, const int32_t* LongSfbStart);
void DeleteMdct(MdctState* State);
// Subband values in time-major order (18 rows of 32 subbands) into 576 spectral values.
void AdvanceMdct(MdctState* State, int32_t BlockType, const float* Subbands, float* Out);
