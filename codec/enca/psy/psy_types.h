#pragma once
// What the psychoacoustic model hands to the coder, granule by granule and channel by
// channel, and the calls the granule driver (psymain) makes on it.
//
// The model's records are opaque to the coder except for the parts read after each
// granule: the transform channel (the granule's 576 spectral lines and the two flags the
// stereo steps set for the coder), the threshold channel's outputs per scalefactor band,
// and the intensity channel's results. Everything here is owned by the module that
// creates it and lives as long as the driver.
//
// Block types: 0 long, 1 start, 2 short, 3 stop, 4 mixed start, 5 mixed short,
// 6 mixed stop. Samples are floats on the 16-bit scale, 576 per channel and granule.
#include <cstdint>

#include "../psycommon/errorhnd.h"
#include "../psycommon/psyparam.h"

constexpr int32_t GranuleLines = 576;
constexpr int32_t LongSfbCount = 22;   // scalefactor bands of a long block, the last without scalefactor
constexpr int32_t ShortSfbCount = 13;  // per window of a short block

enum : int32_t {
  BLOCK_LONG = 0,
  BLOCK_START = 1,
  BLOCK_SHORT = 2,
  BLOCK_STOP = 3,
  BLOCK_MIXED_START = 4,
  BLOCK_MIXED_SHORT = 5,
  BLOCK_MIXED_STOP = 6,
};

// ---------------------------------------------------------------------------------------
// Model configuration, one per encoder.
struct PsyConf;

// SampleRate: the coding rate; BitratePerChannel: the stream's bit rate / channels.
ErrorRecord* CreatePsyConf(PsyConf** Out, float SampleRate, int32_t BitratePerChannel, bool Stereo);
void DeletePsyConf(PsyConf* Conf);  // null is ignored
// Block type 2 gives the short set, 0, 1 and 3 the long one, above 3 null.
const PsyParam* GetPsyParam(const PsyConf* Conf, int32_t BlockType);
// 0 above 24000 Hz, 1 above 12000 Hz, 2 otherwise.
int32_t GetSampleRateClass(const PsyConf* Conf);

// ---------------------------------------------------------------------------------------
// Analysis state of one input channel: time and subband buffers, analysis spectra, the
// block-switch control (which reads "blm" from the registry when it is created).
struct PsyChannel;

ErrorRecord* CreatePsyChannel(PsyChannel** Out, PsyConf* Conf);
void DeletePsyChannel(PsyChannel* Channel);
// Takes the granule's 576 new samples; proposes a block type (0..3).
int32_t AdvancePsyChannel(PsyChannel* Channel, const float* Samples);
// The proposed type after AdvancePsyChannel; the driver writes back the type agreed
// between the channels (0..3, before the mixed-block mapping), which the block-switch
// control continues from.
int32_t GetPsyChannelBlockType(const PsyChannel* Channel);
void SetPsyChannelBlockType(PsyChannel* Channel, int32_t BlockType);

// ---------------------------------------------------------------------------------------
// Transform channel: the hybrid filterbank's output for one channel. The record is public
// because the coder reads it and the stereo steps rewrite it.
struct MdctState;  // private to the transform channel

struct TransformChannel {
  int32_t BlockType;  // of the current granule (0..6)
  MdctState* Mdct;
  float Spectrum[GranuleLines];  // long: line order; short: interleaved by window (line 3k + w)
  int32_t MsCoded;               // set to 1 by FinishMsChannel, cleared every granule
  int32_t IsCoded;               // set to 1 by AdvanceIsChannel, cleared every granule
};

ErrorRecord* CreateTransformChannel(TransformChannel** Out, PsyConf* Conf);
void DeleteTransformChannel(TransformChannel* Channel);
// Stores the block type, transforms the subband values of the granule two granules back
// in the analysis state, clears MsCoded and IsCoded.
void AdvanceTransformChannel(TransformChannel* Channel, PsyChannel* Analysis, int32_t BlockType);

// ---------------------------------------------------------------------------------------
// Threshold channel: masking thresholds and their mapping to scalefactor bands.
struct ThresholdChannel;

struct ThresholdOutput {
  int32_t BlockType;
  float PeLong;      // perceptual entropy of the long block
  float PeShort[3];  // of each short block
  // Per long scalefactor band (22; the mid/side channel may replace them with its own).
  float LongThreshold[LongSfbCount];
  float LongEnergy[LongSfbCount];
  float LongRatio[LongSfbCount];
  // Per short block w and short scalefactor band (3 x 13).
  float ShortThreshold[3][ShortSfbCount];
  float ShortEnergy[3][ShortSfbCount];
  float ShortRatio[3][ShortSfbCount];
};

ErrorRecord* CreateThresholdChannel(ThresholdChannel** Out, PsyConf* Conf);
void DeleteThresholdChannel(ThresholdChannel* Channel);
int32_t AdvanceThresholdChannel(ThresholdChannel* Channel, PsyChannel* Analysis, int32_t BlockType);
// The outputs of the last AdvanceThresholdChannel (and of FinishMsChannel's hand-over).
ThresholdOutput* GetThresholdOutput(ThresholdChannel* Channel);

// ---------------------------------------------------------------------------------------
// Mid/side decision (stereo, when mid/side or intensity stereo is allowed).
struct MsChannel;

ErrorRecord* CreateMsChannel(MsChannel** Out, PsyConf* Conf);
void DeleteMsChannel(MsChannel* Channel);
// GranuleIndex: position of the granule in its frame (0 first).
int32_t AdvanceMsChannel(MsChannel* Channel, int32_t GranuleIndex, PsyChannel* Left, PsyChannel* Right,
                         ThresholdChannel* LeftThr, ThresholdChannel* RightThr, int32_t BlockType);
int32_t FinishMsChannel(MsChannel* Channel, TransformChannel* Left, TransformChannel* Right, ThresholdChannel* LeftThr,
                        ThresholdChannel* RightThr);
// The decision used for the current frame: 0 left/right, 1 mid/side.
int32_t GetMsDecision(const MsChannel* Channel);

// ---------------------------------------------------------------------------------------
// Intensity stereo (stereo, when intensity stereo is allowed).
struct IsChannel;

struct IsOutput {
  int32_t LongStart;      // first intensity long band (21 when none is counted)
  int32_t ShortStart[3];  // first intensity short band per window
  int32_t LongCount;      // intensity long bands counted
  int32_t ShortCount[3];
  int32_t LongPosition[LongSfbCount];       // intensity positions per long band
  int32_t ShortPosition[3][ShortSfbCount];  // per window and short band
};

ErrorRecord* CreateIsChannel(IsChannel** Out, PsyConf* Conf);
void DeleteIsChannel(IsChannel* Channel);
// Rewrites both transform channels above the start (left: scaled sum, right: 0) and sets
// IsCoded on both.
int32_t AdvanceIsChannel(IsChannel* Channel, MsChannel* Ms, PsyChannel* Left, PsyChannel* Right,
                         ThresholdChannel* LeftThr, ThresholdChannel* RightThr, TransformChannel* LeftTra,
                         TransformChannel* RightTra, int32_t BlockType);
const IsOutput* GetIsOutput(const IsChannel* Channel);
