#pragma once
// Stream information: scans the start of an MP3 file for its first frames and a Xing or
// VBRI header, and answers duration, average bit rate and seek positions. Beside it, the
// tag-checked handle layer over the decoder and this object.
#include <cstdint>
#include <vector>

#include "Mp3Decoder.h"
#include "Mp3Status.h"

// The result record.
struct mp3_Info {
  uint32_t AvgBitRate;  // bit/s
  uint32_t Channels;
  uint32_t SampleRate;
  uint32_t Duration;  // ms
  uint32_t Vbr;
  uint32_t Header;  // a Xing or VBRI header was found
  uint32_t Seekable;
};

// The platform's 30-byte layer III wave format, as the scanner fills it.
struct mp3_WaveFormat {
  uint16_t FormatTag;  // 85
  uint16_t Channels;
  uint32_t SamplesPerSec;
  uint32_t AvgBytesPerSec;
  uint16_t BlockAlign;     // 1
  uint16_t BitsPerSample;  // 0
  uint16_t ExtraSize;      // 12
  uint16_t Id;             // 1
  uint32_t Flags;          // 1 all padded, 2 none padded, 16 all CRC, 32 none CRC, 256 variable bit rate
  uint16_t BlockSize;
  uint16_t FramesPerBlock;
  uint16_t CodecDelay;
};

constexpr uint32_t MP3_WF_PADDING_ISO = 1, MP3_WF_PADDING_OFF = 2, MP3_WF_CRC_ON = 16, MP3_WF_CRC_OFF = 32,
                   MP3_WF_VBR = 256;

class mp3_FileInfo {
 public:
  virtual void Destroy() { delete this; }
  // True when a frame was found (a frame needs its successor to be accepted).
  virtual bool Scan(const void* Data, int32_t Length, int64_t FileSize);
  virtual const mp3_Info* GetInfo() { return &FInfo; }
  virtual int64_t PercentToPosition(float Percent);
  virtual int64_t TimeToPosition(float Ms);
  virtual ~mp3_FileInfo() = default;

  // The wave format; with RealBlockSize a block size of 1 becomes frame size x frames per block.
  mp3_WaveFormat WaveFormat(bool RealBlockSize = false) const;
  bool VbriFound() const { return FVbriFound; }
  bool XingFound() const { return FXingFound; }
  int64_t FirstFrameBitOffset() const { return FFirstFrameBits; }

 private:
  void ReadVbri(const uint8_t* Frame, int32_t Left);
  void ReadXing(const uint8_t* Frame, int32_t Left, const mp3_FrameHeader& H);

  bool FVbriFound = false, FXingFound = false;
  mp3_Info FInfo = {};
  mp3_WaveFormat FFormat = {};
  int64_t FFileSize = 0, FFirstFrameBits = -1;
  float FFrameDuration = 0;     // ms, of the first frame
  uint32_t FPatternFrames = 0;  // frames per repeating frame-size pattern, 0 without one
  uint32_t FPatternBytes = 0;
  // VBRI.
  uint32_t FVbriVersion = 0, FVbriDelay = 0, FVbriQuality = 0, FVbriBytes = 0, FVbriFrames = 0;
  uint32_t FVbriEntries = 0, FVbriScale = 0, FVbriEntrySize = 0, FVbriFramesPerEntry = 0;
  std::vector<int64_t> FVbriTable;  // cumulative byte positions, the first 0
  // Xing.
  uint32_t FXingFlags = 0, FXingFrames = 0, FXingBytes = 0, FXingQuality = 0;
  uint8_t FXingToc[100] = {};
};

// The handle layer: records of a tag and the object. Decoder handles carry "dec\0",
// information handles "Info"; a null handle or a wrong tag gives MP3S_E_HANDLE.
using mp3_Handle = void*;

Mp3Status mp3h_DecoderCreate(mp3_Handle* Handle, uint32_t RateShift, uint32_t EightBit, uint32_t Mono);
Mp3Status mp3h_DecoderFree(mp3_Handle Handle);
Mp3Status mp3h_DecoderReset(mp3_Handle Handle);
Mp3Status mp3h_Decode(mp3_Handle Handle, void* Buffer, int32_t Size, int32_t* Written);
Mp3Status mp3h_DecoderFeed(mp3_Handle Handle, const void* Data, int32_t Length, int32_t* Accepted);
Mp3Status mp3h_DecoderGetFreeSpace(mp3_Handle Handle, int32_t* Free);
Mp3Status mp3h_DecoderGetBuffered(mp3_Handle Handle, int32_t* Buffered);
Mp3Status mp3h_DecoderSetEndOfInput(mp3_Handle Handle);
bool mp3h_DecoderIsEndOfStream(mp3_Handle Handle);
const mp3_StreamInfo* mp3h_DecoderGetStreamInfo(mp3_Handle Handle);

Mp3Status mp3h_InfoCreate(mp3_Handle* Handle);
Mp3Status mp3h_InfoFree(mp3_Handle Handle);
bool mp3h_InfoScan(mp3_Handle Handle, const void* Data, int32_t Length, int64_t FileSize);
const mp3_Info* mp3h_InfoGet(mp3_Handle Handle);
int64_t mp3h_InfoPercentToPosition(mp3_Handle Handle, float Percent);
int64_t mp3h_InfoTimeToPosition(mp3_Handle Handle, float Ms);

// Bare objects without the record.
mp3_Decoder* mp3h_NewDecoder();
mp3_FileInfo* mp3h_NewInfo();
