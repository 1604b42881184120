#pragma once
// The layer III decoder object behind the decoder exports: input ring, frame sync, the
// frame decoder and the stream information record.
#include <cstdint>

#include "Mp3Layer3.h"
#include "Mp3Status.h"
#include "Mp3Stream.h"

// Refreshed after every decode call.
struct mp3_StreamInfo {
  uint32_t Layer, Version, BitRate, BitrateIndex, StreamChannels, StreamSampleRate;
  uint32_t OutputChannels, OutputSampleRate, OutputBits, FrameLength;
  float FrameDuration;
  uint32_t CrcError, MainDataMissing;
};

class mp3_IDecoder {
 public:
  virtual void Destroy() = 0;
  virtual void Reset() = 0;
  virtual Mp3Status DecodeFloat(void* Buffer, int32_t Size, int32_t* Written) = 0;
  virtual Mp3Status Decode(void* Buffer, int32_t Size, int32_t* Written) = 0;
  virtual const mp3_StreamInfo* GetStreamInfo() = 0;
  virtual void SetReader(mp3_IReader* Reader) = 0;
  virtual int32_t Feed(const void* Data, int32_t Length) = 0;
  virtual int32_t GetFreeSpace() = 0;
  virtual int32_t GetBuffered() = 0;
  virtual void SetEndOfInput() = 0;
  virtual uint8_t IsEndOfStream() = 0;
  virtual ~mp3_IDecoder() = default;
};

class mp3_Decoder final : public mp3_IDecoder {
 public:
  // Creates a decoder with a ring of RingSize bytes (rounded up to a power of two, at most
  // 65536), of its own when RingMemory is null. Null when memory runs out.
  static mp3_Decoder* Create(uint32_t RingSize, uint8_t* RingMemory, uint32_t RateShift, uint32_t EightBit,
                             uint32_t Mono);

  void Destroy() override;
  void Reset() override;
  Mp3Status DecodeFloat(void* Buffer, int32_t Size, int32_t* Written) override;
  Mp3Status Decode(void* Buffer, int32_t Size, int32_t* Written) override;
  const mp3_StreamInfo* GetStreamInfo() override { return &FInfo; }
  void SetReader(mp3_IReader* Reader) override { FInput.SetReader(Reader); }
  int32_t Feed(const void* Data, int32_t Length) override;
  int32_t GetFreeSpace() override { return int32_t(FInput.FreeSpace()); }
  int32_t GetBuffered() override { return int32_t(FInput.Buffered()); }
  void SetEndOfInput() override { FInput.SetEndOfInput(); }
  uint8_t IsEndOfStream() override { return FEndOfStream ? 1 : 0; }

 private:
  mp3_Decoder() = default;
  Mp3Status Step(void* Buffer, int32_t Size, int32_t* Written, bool FloatOut);

  mp3_StreamInfo FInfo = {};
  mp3_InputStream FInput;
  mp3_FrameDecoder FFrame;
  uint32_t FRateShift = 0, FEightBit = 0, FMono = 0;
  bool FEndOfStream = false;
};
