#pragma once
// Engine B's analysis: the layer III hybrid filterbank (polyphase analysis, MDCT, alias
// reduction), the choice of block types, band energies and masking thresholds, and the
// mid/side and intensity decisions of each granule.
#include <cstdint>

constexpr int32_t EncBLongBands = 22, EncBShortBands = 13, EncBMaxBands = 39;

// Layer III block types: 0 long, 1 start, 2 short, 3 stop.
enum : int32_t { BT_LONG = 0, BT_START = 1, BT_SHORT = 2, BT_STOP = 3 };

// The analysis of one channel of a granule. Short blocks use 13 bands x 3 windows,
// interleaved band by band (index = band * 3 + window); their spectrum is in window order
// within each band, as the bitstream carries it.
struct EncBChannelAnalysis {
  int32_t BlockType;
  int32_t BandCount;   // 22 or 39
  int32_t CodedBands;  // bands (or band-windows) that start below the lowpass
  int32_t Start[EncBMaxBands + 1];
  float Spectrum[576];
  float Energy[EncBMaxBands];
  float Threshold[EncBMaxBands];
  float Quiet[EncBMaxBands];  // the threshold in quiet
};

struct GranuleAnalysis {
  EncBChannelAnalysis Ch[2];
  int32_t MidSide = 0;
  int32_t Intensity = 0;
  int32_t IsStart[3] = {};           // per window (long blocks: [0]), in bands
  int32_t IsPos[EncBMaxBands] = {};  // per band or band-window of the second channel
};

struct AnalysisState;

// Null when memory runs out.
AnalysisState* AnalysisCreate(uint32_t Rate, uint32_t Bitrate, int32_t Channels, float Lowpass, bool NoIntensity);
void AnalysisDelete(AnalysisState* State);
// Appends Count sample frames (per channel planes of Count values; the second plane is
// ignored for one channel).
void AnalysisFeed(AnalysisState* State, const float* Left, const float* Right, int32_t Count);
// Analyses the next 576 sample frames; GranuleIndex is the granule's place in its frame.
void AnalyseGranule(AnalysisState* State, int32_t GranuleIndex, GranuleAnalysis* Out);

// The parts the tests reach directly.
namespace EncBAnalysisDetail {
// The ISO analysis filterbank over 18 x 32 new samples with 480 samples of history
// before them: Hist holds 480 + 576 values; Out[t][sb].
void Polyphase(const float* Hist, float (*Out)[32]);
// Scalefactor band boundaries (long: 23, short: 14) of a rate.
const uint16_t* LongBounds(uint32_t Rate);
const uint16_t* ShortBounds(uint32_t Rate);
// The threshold in quiet of each band (22 long or 13 short bands) of a rate.
void QuietThresholds(uint32_t Rate, bool Short, float* Out);
}  // namespace EncBAnalysisDetail
