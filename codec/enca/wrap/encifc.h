#pragma once
// Engine A's front door: its configuration, the input and coding formats, the choice of a
// coding format from channels and bit rate, and the create, advance and delete calls.
// Every call that can fail returns an error chain (null on success).
#include <cstdint>

#include "../psycommon/errorhnd.h"

constexpr uint32_t ENCODER_INTERFACE_VERSION = 0x02040013;
constexpr int32_t EncoderMinOutputSpace = 5500;

// The configuration: eight items, set one by one with SetEncoderConfig.
struct EncoderConfig {
  int32_t Quality = 9;             // id 0: 0..9
  int32_t NoIntensityStereo = 0;   // id 2
  float Bandwidth = 0;             // id 8: Hz, 0 = automatic
  int32_t AllowFewerChannels = 0;  // id 3
  int32_t PaddingMode = 0;         // id 4: 0..2
  int32_t OwnsRegistry = 1;        // id 5 clears it
  int32_t HeaderFlags = 0;         // id 6: bit 0 private, bit 1 copyright, bit 2 original
  int32_t Emphasis = 0;            // id 7: 0..3
};

enum : int32_t {
  ECFG_QUALITY = 0,
  ECFG_NO_INTENSITY = 2,
  ECFG_ALLOW_FEWER_CHANNELS = 3,
  ECFG_PADDING = 4,
  ECFG_FOREIGN_REGISTRY = 5,
  ECFG_HEADER_FLAGS = 6,
  ECFG_EMPHASIS = 7,
  ECFG_BANDWIDTH = 8,
};

// A conversion of the caller's input into float samples: takes at most Capacity samples,
// whole multi-channel frames only, and reports what it took and gave.
using CastFunc = void (*)(const void* Source, int32_t BytesAvailable, float* Destination, int32_t Capacity,
                          int32_t Channels, int32_t* BytesConsumed, int32_t* SamplesProduced);

struct EncoderInputFormat {
  int32_t Channels;
  float SampleRate;
  int32_t ConversionType;  // 0 = float, 1 = 16-bit PCM, else CastFn
  float FullScale;         // samples are scaled by 32768 / FullScale
  CastFunc CastFn;
};

enum : int32_t { EST_MIDSIDE = 1, EST_INTENSITY = 2, EST_DUAL = 4 };

struct EncoderOutputFormat {
  int32_t Channels;
  float SampleRate;
  int32_t Bitrate;  // bit/s
  int32_t Reserved0;
  int32_t StereoTools;  // EST_ bits
  int32_t Crc;
  int32_t FullHuffman;
  int32_t TimeStampInterval;  // frames; 0 = none
  int32_t Reserved1[2];
};

struct EncoderInfo {
  float Bandwidth;  // Hz
  int32_t Delay;    // output samples
  int32_t CycleFrames;
  int32_t CycleBytes;
  int32_t MinOutputSpace;
};

// One row of the tuning table that picks the coding rate and the stereo tools.
struct EncoderTuningRow {
  int32_t Channels;
  int32_t LowestRate, PreferredRate, HighestRate;
  int32_t Intensity, MidSide, FullHuffman;
  int32_t Limit;  // bit/s
};
// The row for a channel count and bit rate: the first whose limit lies above the bit rate
// or at 320001 and above; null for a channel count other than 1 or 2.
const EncoderTuningRow* FindTuningRow(int32_t Channels, int32_t Bitrate);

struct EncoderA;  // an engine A encoder

ErrorRecord* CheckEncoderInterfaceVersion(uint32_t ClientVersion, uint32_t* LibraryVersion);
ErrorRecord* CreateEncoderConfig(EncoderConfig** Config);
void DeleteEncoderConfig(EncoderConfig* Config);
ErrorRecord* SetEncoderConfig(EncoderConfig* Config, int32_t Id, const void* Value);
ErrorRecord* SelectEncoderFormat(const EncoderInputFormat* Input, EncoderOutputFormat* Output,
                                 const EncoderConfig* Config);
ErrorRecord* CreateEncoder(EncoderA** Encoder, const EncoderInputFormat* Input, const EncoderOutputFormat* Output,
                           const EncoderConfig* Config);
ErrorRecord* GetEncoderInfo(const EncoderA* Encoder, EncoderInfo* Info);
ErrorRecord* AdvanceEncoder(EncoderA* Encoder, const void* Input, int32_t InputBytes, void* Output, int32_t OutputSize,
                            int32_t* BytesConsumed, int32_t* BytesWritten);
void DeleteEncoder(EncoderA* Encoder);
