#pragma once
// Engine B's bit demand: perceptual entropy per band from energy, threshold and an
// estimate of the lines that matter, a target from the average budget and the reservoir
// (constant bit rate) or from the quality (variable bit rate), and the raising of the
// thresholds that brings the granule to its target. It also carries the reservoir and the
// statistics from granule to granule.
#include <cstdint>

#include "EncBAnalysis.h"

struct RateControl {
  int32_t Version = 0, Channels = 1;
  bool Vbr = false;
  int32_t LargestBits = 0;  // main data: per frame (constant) or per granule (variable)
  int32_t AvgFrameBits = 0, AvgGranuleBits = 0;
  int32_t Reservoir = 0;  // bits
  int32_t Balance = 0;    // this frame: average granule budget less bits used, summed
  float Q = 0;            // variable bit rate
  int32_t BitratePerChannel = 0;
  bool FullSearch = false;
  float MinPe = 0, MaxPe = 0;
  float PrevDesired = 0;
  int32_t PrevBitsUsed = 0;
  float Correction = 1.0f;
  float DesiredBits = 0;  // what this granule should spend (constant bit rate)
  float MinSnrLong[EncBLongBands] = {};
  float MinSnrShort[EncBMaxBands] = {};
};

void SetupRateControl(RateControl* Rc, int32_t Channels, int32_t Version, int32_t LargestBits, int32_t AvgFrameBits,
                      int32_t AvgGranuleBits, float LowpassLine10, bool Vbr, int32_t Quality, int32_t BitratePerChannel,
                      bool FullSearch);

// Per band sums of a channel's spectrum: F = sum of sqrt|x| (+1e-10) and the largest |x|.
struct BandStatsResult {
  float F[EncBMaxBands];
  float Max[EncBMaxBands];
};
void BandStats(const EncBChannelAnalysis& A, BandStatsResult* Out);

// The granule's bit demand: raises the thresholds of A as needed and returns each
// channel's share of the granule's bits.
void BitDemandCbr(RateControl* Rc, GranuleAnalysis* A, const BandStatsResult* Stats, float* Share);
void BitDemandVbr(RateControl* Rc, GranuleAnalysis* A, const BandStatsResult* Stats, float* Share);
// The perceptual entropy of one channel at its current thresholds.
float ChannelPe(const EncBChannelAnalysis& A, const BandStatsResult& Stats);

inline void RcAddBits(RateControl* Rc, int32_t Bits) { Rc->Reservoir += Bits; }
inline int32_t RcBits(const RateControl* Rc) { return Rc->Reservoir; }
inline void RcNewFrame(RateControl* Rc) { Rc->Balance = 0; }
inline void RcGranuleDone(RateControl* Rc, int32_t Used) { Rc->Balance += Rc->AvgGranuleBits - Used; }
inline void RcLastBits(RateControl* Rc, int32_t Used) { Rc->PrevBitsUsed = Used; }
// The main-data bits a granule may use: all of them for variable bit rate, else the
// frame balance, the average granule and the reservoir beyond the average frame.
int32_t RcGranuleBudget(const RateControl* Rc);
