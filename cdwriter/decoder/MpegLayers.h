#pragma once
// Layers I, II and III of MPEG audio (MPEG-1, MPEG-2 and MPEG-2.5) in 32-bit floating
// point, the hybrid filter bank of layer III and the polyphase synthesis into 16-bit PCM.
// A frame that cannot be decoded is left through Decoder_AbandonFrame.
#include <cstdint>

#include "mpegaudio/MpegHeader.h"

struct Decoder;

// The bytes of the current frame: the codec's frame reader fills them (MpegCodec), the
// layer decoders read bits from them.
struct MpegBitReader {
  static constexpr uint32_t FrameBytes = 2048, ReservoirBytes = 4096, Slack = 16;
  // Layer III: the side information (after the CRC); layers I and II: the whole body.
  // Zeros follow what was read, so bit reads a little past it read zeros.
  alignas(8) uint8_t Frame[FrameBytes + Slack];
  uint32_t FrameLength;  // bytes of Frame in use
  uint32_t FrameStart;   // where the bits start (after a CRC)
  // Layer III main data: a ring of the last frames' main data (the bit reservoir).
  uint8_t Reservoir[ReservoirBytes];
  uint32_t WritePos;   // next byte of the ring to write
  uint32_t MainStart;  // where this frame's main data starts in the ring
  uint32_t MainBytes;  // this frame's main data
  uint32_t Fill;       // bytes held, at most ReservoirBytes
  // The main data one frame refers to, copied out of the ring, with zeros after it.
  alignas(8) uint8_t MainData[FrameBytes + Slack];

  // The frame reader's state (MpegCodec): 0 header, 1-3 body, 4 look-ahead.
  int32_t State;
  bool InSync;
  bool HaveStored;  // a look-ahead header waits for the next frame
  uint32_t Stored;
  bool HaveWord;  // the header search holds 4 bytes
  uint32_t Word;
  uint32_t SavedWritePos, SavedFill;  // the reservoir before this frame, to drop it again

  void Reset();
};

// One output channel's polyphase synthesis.
struct SynthesisState {
  // The matrixed values of the last 16 steps: [0] the first halves, [1] the second halves
  // of the standard's 64 values, one slot per step at the ring offset (downsampled output).
  alignas(32) float V[2][16][32];
  // The same for full-rate output, in the shared synthesis's form (MpegAudio::TSynthKernels)
  // with its newest block.
  alignas(32) float Blocks[16][48];
  uint32_t Newest;
  float Gains[32];  // equalizer gains, when HasGains
  bool HasGains;
  uint32_t Shift;   // downsampling: only every 2^Shift-th output is computed
  uint32_t Offset;  // ring offset 0..15
  int16_t* Out;
  uint32_t Stride;  // 1 or 2 samples

  void Reset();
  // One step of downsampled output (Shift > 0): 32 subband samples to 32 >> Shift output
  // samples at Out.
  void Step(const float* Subbands);
};

// How one frame is written: the downsampling shift, the channel mode of the decoder
// (cmStereo..cmMix; a mono stream always yields one channel) and where the samples go.
struct MpegRouting {
  uint32_t Shift;
  int32_t ChannelMode;
  int16_t* Out;
};

class MpegLayerDecoder {
 public:
  MpegLayerDecoder();
  // Synthesis and overlap back to silence.
  void Reset();
  // 32 signed gains for Channel, or none (null).
  void SetGains(uint32_t Channel, const int8_t* Values);
  void GetGains(uint32_t Channel, int8_t* Values) const;

  // Decodes the frame of Header that Reader holds into Route.Out.
  void DecodeFrame(const MpegAudio::THeaderFields& Header, MpegBitReader& Reader, const MpegRouting& Route,
                   Decoder* Owner);

  SynthesisState Synth[2];

 private:
  struct TGranule {
    uint32_t Part23, BigValues, GlobalGain, ScalefacCompress, WindowSwitching, BlockType, Mixed;
    uint32_t Table[3], SubblockGain[3], Region0, Region1, Preflag, ScalefacScale, Count1Table;
  };
  struct TBits {
    const uint8_t* Data;
    uint32_t Pos, Limit;
    uint32_t Get(uint32_t Count);
  };

  void Layer1(const MpegAudio::THeaderFields& H, TBits& B, const MpegRouting& Route, Decoder* Owner);
  void Layer2(const MpegAudio::THeaderFields& H, TBits& B, const MpegRouting& Route, Decoder* Owner);
  void Layer3(const MpegAudio::THeaderFields& H, MpegBitReader& R, const MpegRouting& Route, Decoder* Owner);
  // Slots synthesis steps of every output channel from the subband samples of both
  // channels (at most MaxSlots).
  static constexpr uint32_t MaxSlots = 36;
  void Synthesize(const float (*Sub0)[32], const float (*Sub1)[32], uint32_t Slots, uint32_t StreamChannels,
                  int32_t Mode);

  void ReadSideInfo(const MpegAudio::THeaderFields& H, TBits& B, Decoder* Owner);
  void ReadScaleFactors(uint32_t Gr, uint32_t Ch, TBits& B);
  void Huffman(uint32_t Ch, const TGranule& G, TBits& B, uint32_t End);
  void Requantize(uint32_t Ch, const TGranule& G);
  void Stereo(const TGranule& Right);
  void IntensityBand(uint32_t First, uint32_t Count, uint32_t Position, uint32_t Illegal);
  void Reorder(uint32_t Ch, const TGranule& G);
  void Antialias(uint32_t Ch, const TGranule& G);
  void Hybrid(uint32_t Ch, const TGranule& G);

  // The frame being decoded.
  uint32_t FRate = 0;  // scale-factor band table: version * 3 + sample rate index
  bool FLsf = false, FMs = false, FIntensity = false;
  uint32_t FShift = 0;
  uint32_t FMainDataBegin = 0;
  uint32_t FScfsi[2][4] = {};
  TGranule FGr[2][2] = {};
  uint32_t FIntensityScale = 0;
  // Scale factors per channel (long bands, short bands by window) and, for the right
  // channel of MPEG-2 intensity stereo, the value that means "no intensity" per band.
  uint8_t FScaleL[2][22] = {};
  uint8_t FScaleS[2][13][3] = {};
  uint8_t FIllegalL[22] = {};
  uint8_t FIllegalS[13][3] = {};
  alignas(32) float FLines[2][576] = {};
  uint32_t FNonZero[2] = {};  // lines up to the last non-zero one
  alignas(32) float FHybrid[2][18][32] = {};
  alignas(32) float FOverlap[2][18][32] = {};  // [channel][time slot][subband]
  // Layers I and II.
  uint8_t FAlloc[2][32] = {};
  int8_t FClass[2][32] = {};
  float FScale[2][32][3] = {};
};
