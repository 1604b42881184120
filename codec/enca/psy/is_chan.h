#pragma once
// Intensity stereo: estimates the bits a granule needs coded as left/right (or mid/side),
// lowers the first intensity band until the estimate fits a budget from the bit rate,
// computes the intensity positions, and rewrites the pair: above the start the left
// channel carries the scaled sum and the right one is cleared.
#include <cstdint>

#include "../psycommon/ad_param.h"
#include "../psycommon/cb_param.h"
#include "psy_types.h"

struct IsBands {
  float EL[LongSfbCount], ER[LongSfbCount], ES[LongSfbCount];
  float Ratio[LongSfbCount];    // the louder channel's
  float Allowed[LongSfbCount];  // ES x ratio
  int32_t BitsL[LongSfbCount], BitsR[LongSfbCount], BitsM[LongSfbCount], BitsS[LongSfbCount];
  int32_t BitsLouder[LongSfbCount];
  float Scale[LongSfbCount + 1];
};

struct IsChannel {
  int32_t BlockType;
  const CbParam *CbLong, *CbShort;
  const PsyParam *PsyLong, *PsyShort;
  const AdaptParam *AdaptLong, *AdaptShort;
  int32_t RateClass;
  IsBands Long;
  IsBands Short[3];
  int32_t Coherent[LongSfbCount];
  int32_t PrevLongStart;
  IsOutput Output;
};

// Bits per band estimated from the lines against the allowed distortion energy x ratio;
// bands whose ratio exceeds 1 are zeroed from the last band down.
void SfbBitsFromLines(const float* Ratios, const float* Values, int32_t Bands, const int32_t* Widths,
                      const int32_t* Starts, int32_t* Bits);
// Bits per band from the ratio alone.
void SfbBitsFromRatio(const float* Ratios, int32_t Bands, const int32_t* Widths, int32_t* Bits);
void IsPositionsMpeg1(const float* EL, const float* ER, const float* ES, int32_t Bands, int32_t* Positions,
                      float* Scales);
void IsPositionsMpeg2(const float* EL, const float* ER, const float* ES, int32_t Bands, int32_t* Positions,
                      float* Scales);
// The common first intensity band of the three short blocks.
void ShortIsStart(const int32_t (*BitsL)[LongSfbCount], const int32_t (*BitsR)[LongSfbCount],
                  const int32_t (*BitsLouder)[LongSfbCount], int32_t BitratePerChannel, float SampleRate, int32_t Bands,
                  int32_t* Starts);
// The first intensity long band for the bands counted, before the hysteresis.
int32_t LongIsStart(const int32_t* BitsA, const int32_t* BitsB, const int32_t* BitsLouder, int32_t BitratePerChannel,
                    float SampleRate, int32_t Bands);
// Keeps the previous start when the new one lies less than 3 bands from it (and below the
// band count); the previous start then takes the result.
int32_t IsStartHysteresis(int32_t* Previous, int32_t Start, int32_t Bands);
