#pragma once
// Masking thresholds of one channel per granule: unpredictability of the analysis spectra,
// band energies spread over the critical bands, tonality-weighted signal-to-mask ratios,
// threshold in quiet and pre-echo control, perceptual entropy, and the mapping of the band
// thresholds to the coder's scalefactor bands.
#include <cstdint>

#include "../psycommon/ad_param.h"
#include "../psycommon/cb_param.h"
#include "../psycommon/fifo_buf.h"
#include "psy_types.h"

// The work arrays of one block (the long block or one short block).
struct ThresholdBlock {
  float Chaos[512];   // per tonal line
  float E[MAX_CB];    // band energy
  float C[MAX_CB];    // chaos-weighted band energy
  float Ecb[MAX_CB];  // spread energy
  float Ct[MAX_CB];   // spread chaos
  float Tb[MAX_CB];   // tonality: 0 noise .. 1 tone
  float Thr[MAX_CB];  // threshold per band
  float Pe;
};

struct ThresholdChannel {
  int32_t BlockType;
  PsyConf* Conf;
  const CbParam *CbLong, *CbShort;
  const PsyParam *PsyLong, *PsyShort;
  const AdaptParam *AdaptLong, *AdaptShort;
  ThresholdBlock Long;
  ThresholdBlock Short[3];
  FifoBuffer* LongThrFifo;   // 3 frames of long bands
  FifoBuffer* ShortThrFifo;  // 3 frames of short bands
  int32_t PreNoTone;
  ThresholdOutput Output;
};

// Library-wide placement offset of scalefactor bands on the spectrum's line axis (0.5).
void SetSfbMapOffset(float Value);
float GetSfbMapOffset();

// The band routines, each on the arrays of one block.
// Lines band after band from line 0: e = sum |X|^2; in the tonal bands c = sum |X|^2 chaos,
// above them c = e x default.
void PartitionEnergies(const CbParam* Cb, const float* Spectrum, const float* Chaos, float Default, float* E, float* C);
// ecb = 1e-20 + row x e, ct = row x c over each band's sparse row.
void SpreadPartitions(const CbParam* Cb, const float* E, const float* C, float* Ecb, float* Ct);
void CalculateTonality(int32_t Bands, const float* Ecb, const float* Ct, float* Tb);
void CalculateThreshold(const CbParam* Cb, const ThrParam* Thr, const float* Ecb, const float* Tb, float* Out);
void CalculateNoToneThreshold(const CbParam* Cb, const ThrParam* Thr, const float* Ecb, float* Out);
void PreEchoControl(const CbParam* Cb, const ThrParam* Thr, const float* Previous, const float* TwoBack, float* Out);
float BandPerceptualEntropy(const CbParam* Cb, const float* E, const float* Thr);
// Caps the long block's chaos by the mean of the three short blocks' (first long line 6).
void LimitLongChaosByShort(int32_t LongTonalLines, int32_t ShortTonalLines, const float* const* ShortChaos,
                           float* LongChaos, int32_t FirstLine);
// Short thresholds of the low-resolution bands no higher, relative to their spread energy,
// than the long band they map to.
void LimitShortRatios(const PsyConf* Conf, const ThresholdBlock* Long, ThresholdBlock* Short);
// Per scalefactor band (21 long or 12 short): threshold, energy and their ratio.
void MapCbToSfb(const AdaptParam* Adapt, const float* Thr, const float* E, const float* Spectrum, float* OutThr,
                float* OutEnergy, float* OutRatio);
