#pragma once
// The layer III frame decoder: side information, main-data reservoir, scale factors,
// Huffman decoding, requantisation, stereo processing, reordering, alias reduction, the
// hybrid filterbank and the concealment of granules whose data is missing or damaged.
#include <cstdint>

#include "Mp3Status.h"
#include "Mp3Stream.h"
#include "Mp3Synth.h"

// Side information of one granule and channel (the words kept by the concealment store).
struct mp3_GranuleInfo {
  uint32_t Part23Length, BigValues, GlobalGain, ScalefacCompress;
  uint32_t WindowSwitching, BlockType, Mixed;
  uint32_t TableSelect[3], SubblockGain[3];
  uint32_t Region0Count, Region1Count;
  uint32_t Preflag, ScalefacScale, Count1Table;
};

// Knuth's subtractive generator (modulus 10^9, seed constant 161803398, lags 24 and 55).
class mp3_Ran3 {
 public:
  explicit mp3_Ran3(int32_t Seed) : FSeed(Seed) {}
  float Next();

 private:
  int32_t FSeed;
  bool FReady = false;
  int32_t FTable[56] = {};
  int32_t FNext = 0, FNextP = 0;
};

class mp3_FrameDecoder {
 public:
  mp3_FrameDecoder();
  void Init(uint32_t RateShift, bool EightBit, bool Mono);
  // Reservoir, overlap, synthesis and concealment store back to their start.
  void Reset();

  // Output bytes of one frame of this header.
  uint32_t OutputSize(const mp3_FrameHeader& H, bool FloatOut) const;
  // Decodes the frame at the input's read position (a whole frame is buffered) into Out;
  // the read position ends at the end of the frame.
  Mp3Status DecodeFrame(mp3_InputStream& In, void* Out, int32_t Size, int32_t* Written, bool FloatOut);

 private:
  struct TFrameInfo {
    uint32_t Channels, SfIndex, Version, FrameBits, Mode, ModeExt, HeaderBits, Lsf, Crc;
    uint32_t Granules, SideBytes;
  };
  struct TSideInfo {
    uint32_t MainDataBegin, PrivateBits, Scfsi[2][4];
    mp3_GranuleInfo Gr[2][2];
  };
  struct TConcealEntry {
    mp3_GranuleInfo Info;
    float Lines[576];
  };
  struct TConcealStore {
    TConcealEntry Ring[4];
    uint32_t Next;
    bool Stale;
    float Mean[576];
    float Energy[22];
  };

  bool ReadSideInfo(const uint8_t* Frame, TSideInfo& Si);
  uint32_t ReadScalefactors(uint32_t Gr, uint32_t Ch);
  void HuffmanDecode(uint32_t Gr, uint32_t Ch, uint32_t Part2Start);
  void Requantize(uint32_t Gr, uint32_t Ch);
  void Stereo(uint32_t Gr);
  void IntensityBand(uint32_t First, uint32_t Count, uint32_t Pos, uint32_t Illegal, bool Ms);
  void Reorder(uint32_t Ch, const mp3_GranuleInfo& G);
  void AliasReduce(uint32_t Ch, const mp3_GranuleInfo& G);
  void Store(uint32_t Ch, const mp3_GranuleInfo& G);
  void Conceal(uint32_t Ch, mp3_GranuleInfo& G);
  void Hybrid(uint32_t Ch, const mp3_GranuleInfo& G);
  void ClearStore();
  float SignStep(float V);

  uint32_t FShift = 0;
  bool FEightBit = false, FMono = false;
  TFrameInfo FInfo = {};
  TSideInfo FSi = {};

  // Main-data reservoir: at most 2048 bytes held, the rest of the buffer is slack that a
  // damaged granule may read into but never past.
  static constexpr uint32_t ReservoirSize = 2048;
  uint8_t FRes[8192 + 64];
  uint32_t FResLen = 0;
  uint32_t FBitPos = 0;  // reservoir bit reader

  int32_t FScaleL[2][23];
  int32_t FScaleS[2][13][3];
  int32_t FIllegalL[2][23];
  int32_t FIllegalS[2][13][3];
  uint32_t FIntensityScale = 0;

  alignas(32) float FLines[2][576];
  uint32_t FNonZero[2] = {};

  alignas(32) float FOverlap[2][18][32];  // [channel][time slot][subband]
  alignas(32) mp3_GranuleSamples FSubband[2];

  TConcealStore FStore[2];
  mp3_Ran3 FRan3{42};
  uint32_t FSignState = 1044180;

  mp3_Synthesis FSynth;
};
