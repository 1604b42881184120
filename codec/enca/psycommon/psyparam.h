#pragma once
// Engine A's psychoacoustic parameter sets: chosen once from the sample rate, the bit rate
// per channel and whether the stream is stereo, one set per block kind (long and short),
// each with its scalefactor-band layout, masking and tonality tuning and coder tuning.
// Every tuning value can be overridden through the registry while the set is built.
#include <cstdint>

#include "errorhnd.h"

struct SfbParam {
  int32_t Lines;       // 576 long, 192 short
  int32_t ScaleBands;  // bands with scalefactors: 21 long, 12 short
  int32_t LineLimit;
  int32_t Bands;  // 22 long, 13 short
  int32_t Width[22];
  int32_t Start[23];
};

struct ThrParam {
  float ToneLimitFreq;  // Hz: tonality is measured below it
  float QuietOffset;    // dB taken off the threshold-in-quiet curve
  float Quiet[25];      // threshold in quiet per Bark, dB
  float Bmax[25];       // minimum signal-to-mask ratio per Bark, dB
  int32_t NoDownward;   // no spreading towards lower bands
  int32_t NoHole;       // no suspension hole in the spreading function
  float MaskLow, MaskHigh;
  float DefaultChaos;
  int32_t FixedBand;                  // first band with fixed SNR factors (negative: from the end)
  float Fixed[25];                    // fixed SNR factor per Bark, percent
  float TmnLimit, TmnBase, TmnSlope;  // dB
  float Nmt;                          // dB
  float Unused87;
  int32_t OverrideFirst, OverrideEnd;
  float OverrideValue;  // dB
  float RpMin;
  float Rpre[25];
  float SecondFactor;  // factor on the threshold of two granules back
  int32_t CbMode;
  int32_t ChaosMethod;      // 0..4
  float ToneCombLimitFreq;  // Hz
};

struct CodParam {
  float Bandwidth;          // Hz
  int32_t PeMin, PeMax;     // adapted by the bit reservoir while coding
  float U, D1, C, B, A, I;  // bit-reservoir tuning
  float MinBitSp, MaxBitSp;
};

struct PsyParam {
  float SampleRate;
  int32_t Bitrate;              // per channel
  int32_t SpectrumLines;        // 512 long, 128 short
  int32_t BandwidthLines;       // in spectrum lines
  int32_t BandwidthBlockLines;  // in lines of the block's grid (576 or 192)
  int32_t TonalityLines, CombLines;
  ThrParam Thr;
  SfbParam Sfb;
  CodParam Cod;
};

// Block type 2 builds the short set; 0, 1 and 3 the long one; above 3 fails.
ErrorRecord* CreatePsyParam(PsyParam** Out, int32_t FftLength, float SampleRate, int32_t BitratePerChannel, bool Stereo,
                            int32_t BlockType);
void DeletePsyParam(PsyParam* Param);

bool LookupSfbParam(int32_t BlockType, float SampleRate, SfbParam* Out);
bool LookupThrParam(int32_t BlockType, int32_t BitratePerChannel, bool Stereo, ThrParam* Out);
bool LookupCodParam(int32_t BlockType, int32_t BitratePerChannel, float SampleRate, bool Stereo, CodParam* Out);

// The band start nearest to a frequency (the lower on a tie), and the band holding it.
int32_t NearestSfbBorder(float Frequency, float SampleRate, int32_t BandCount, const int32_t* Start);
int32_t SfbBorderBelow(float Frequency, float SampleRate, int32_t BandCount, const int32_t* Start);
