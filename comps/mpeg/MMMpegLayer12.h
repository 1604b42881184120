#pragma once
// Layers I and II of the program's own MPEG decoder, and the polyphase synthesis filter
// that every layer (III included) turns subband samples into PCM with. One subband
// object per coded subband reads its allocation, scale factors and samples; the frame
// loop of the decoder handle drives them. A subband object hands out a whole granule
// (three samples in layer II, one in layer I) at a time into the filters' input slots.
#include <cstdint>

#include "MMMpegStream.h"

namespace MpegDec {

enum TChannelMode : uint8_t { cmLeft = 0, cmRight = 1, cmBoth = 2, cmDownMix = 3 };

class TSynthesisFilter {
 public:
  static constexpr int32_t Slots = 3;  // time slots of input a layer II granule fills

  TSynthesisFilter(int32_t Channel, float Scale);
  // V buffers and new samples zero, write position 15, nothing produced.
  void Reset();
  void InputSample(int32_t Subband, float Value, int32_t Slot = 0) { FNew[Slot][Subband & 31] = Value; }
  void AddSample(int32_t Subband, float Value, int32_t Slot = 0) { FNew[Slot][Subband & 31] += Value; }
  float* Input(int32_t Slot = 0) { return FNew[Slot]; }
  // 32 PCM samples of the slot's input into the buffer's channel (each sum truncated
  // toward zero); the slot's input is cleared.
  void CalculatePCM(TBuffer& Buffer, int32_t Slot = 0);
  int64_t Produced() const { return FProduced; }
  int32_t Channel() const { return FChannel; }

 private:
  int32_t FChannel;
  float FScale;
  const struct TSynthWindow* FWindow;
  // Two V buffers used alternately by the halves of each time step's matrixed values:
  // 16 positions of 32 values each; the write position runs 15, 0, 1, ...
  alignas(32) float FV[2][16][32];
  int32_t FPos = 15;
  alignas(32) float FNew[Slots][32];
  int64_t FProduced = 0;
};

// The channel choice a subband hands its samples out by. For cmDownMix the two channels'
// samples are averaged into filter 0 (the filter is linear, so this is the average of the
// channels' output).
class TSubband {
 public:
  virtual ~TSubband() = default;
  virtual void Init(int32_t Subband) = 0;
  virtual void ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) = 0;
  virtual void ReadScaleFactor(TBitStream& Stream, const THeader& Header) = 0;
  // Reads one granule; True at the 12th.
  virtual bool ReadSampleData(TBitStream& Stream) = 0;
  // Hands out the granule's samples into the filters' input slots; True when done.
  virtual bool PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) = 0;
  virtual void ReadScaleFactorSelection(TBitStream&, TCrc16*) {}
  // ReadSampleData and PutNextSample in one call (the frame loop's fast path).
  virtual bool ReadAndPut(TBitStream& Stream, TChannelMode Choice, TSynthesisFilter* Filter0,
                          TSynthesisFilter* Filter1) {
    const bool done = ReadSampleData(Stream);
    PutNextSample(Choice, Filter0, Filter1);
    return done;
  }
};

class TSubbandLayer1 : public TSubband {
 public:
  void Init(int32_t Subband) override;
  void ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) override;
  void ReadScaleFactor(TBitStream& Stream, const THeader& Header) override;
  bool ReadSampleData(TBitStream& Stream) override;
  bool PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) override;

 protected:
  int32_t FSubband = 0, FSampleCount = 0;
  uint32_t FAllocation = 0, FSampleLength = 0;
  float FScaleFactor = 0, FSample = 0, FFactor = 0, FOffset = 0;
  uint32_t FCode = 0;
};

class TSubbandLayer1IntensityStereo : public TSubbandLayer1 {
 public:
  void ReadScaleFactor(TBitStream& Stream, const THeader& Header) override;
  bool PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) override;

 protected:
  float FScaleFactor1 = 0;
};

class TSubbandLayer1Stereo : public TSubbandLayer1 {
 public:
  void ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) override;
  void ReadScaleFactor(TBitStream& Stream, const THeader& Header) override;
  bool ReadSampleData(TBitStream& Stream) override;
  bool PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) override;

 protected:
  uint32_t FAllocation1 = 0, FSampleLength1 = 0, FCode1 = 0;
  float FSample1 = 0, FFactor1 = 0, FOffset1 = 0, FScaleFactor1 = 0;
};

class TSubbandLayer2 : public TSubband {
 public:
  void Init(int32_t Subband) override;
  void ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) override;
  void ReadScaleFactorSelection(TBitStream& Stream, TCrc16* Crc) override;
  void ReadScaleFactor(TBitStream& Stream, const THeader& Header) override;
  bool ReadSampleData(TBitStream& Stream) override;
  bool PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) override;

 protected:
  // One channel's allocation, scale factors and samples.
  struct TChannel {
    int32_t Class = -1;  // -1: nothing sent
    uint32_t Scfsi = 0;
    float Scale[3] = {};
    float Mult[3] = {}, Add[3] = {};  // the class's requantisation folded into each scale factor
    float Sample[3] = {};
  };
  static void ReadAllocationOf(TChannel& C, TBitStream& Stream, const THeader& Header, int32_t Subband, TCrc16* Crc);
  static void ReadSelectionOf(TChannel& C, TBitStream& Stream, TCrc16* Crc);
  static void ReadScalesOf(TChannel& C, TBitStream& Stream);
  static void ReadSamplesOf(TChannel& C, TBitStream& Stream, int32_t Part, float* Out);

  int32_t FSubband = 0, FGranule = 0;
  TChannel FCh0;
};

class TSubbandLayer2IntensityStereo : public TSubbandLayer2 {
 public:
  void ReadScaleFactorSelection(TBitStream& Stream, TCrc16* Crc) override;
  void ReadScaleFactor(TBitStream& Stream, const THeader& Header) override;
  bool ReadSampleData(TBitStream& Stream) override;
  bool PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) override;

 protected:
  TChannel FCh1;  // the scale-factor selection and scale factors of channel 1
  float FCodes[3] = {};
};

class TSubbandLayer2Stereo : public TSubbandLayer2 {
 public:
  bool ReadAndPut(TBitStream& Stream, TChannelMode Choice, TSynthesisFilter* Filter0,
                  TSynthesisFilter* Filter1) override;
  // ReadAndPut of the bands From .. To - 1, all of this class, in stream order; True at
  // the 12th granule.
  static bool ReadAndPutBands(TSubband* const* Bands, int32_t From, int32_t To, TBitStream& Stream, TChannelMode Choice,
                              TSynthesisFilter* Filter0, TSynthesisFilter* Filter1);
  void ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) override;
  void ReadScaleFactorSelection(TBitStream& Stream, TCrc16* Crc) override;
  void ReadScaleFactor(TBitStream& Stream, const THeader& Header) override;
  bool ReadSampleData(TBitStream& Stream) override;
  bool PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) override;

 protected:
  TChannel FCh1;
};

}  // namespace MpegDec
