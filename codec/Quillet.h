#pragma once
// The flat interface of the codec library as its callers bind it: ordinals, the records
// that cross the boundary and the signatures behind them. Handles are opaque; a null
// encoder handle stands for no encoder.
#include <cstddef>
#include <cstdint>

using Mp3Status = uint32_t;
using HMP3DECODER = void*;
using HMP3ENCODER = void*;

// One output format of the encoder.
struct mp3_EncoderFormat {
  uint32_t SampleRate;  // Hz
  uint32_t Channels;    // 1 or 2
  uint32_t Bitrate;     // bit/s
};
static_assert(sizeof(mp3_EncoderFormat) == 12);

// The formats an encoder offers for its input; lives inside the handle.
struct mp3_EncoderFormatList {
  uint32_t Count;  // 0..64
  mp3_EncoderFormat Formats[64];
};
static_assert(sizeof(mp3_EncoderFormatList) == 772 && offsetof(mp3_EncoderFormatList, Formats) == 4);

// The encoder's settings block: read live through mp3_EncoderGetSettings, written whole
// through mp3_EncoderSetSettings.
struct mp3_EncoderSettings {
  uint32_t InputFormat;      // 0 = 16-bit PCM, 1 = 32-bit float on the same scale
  uint32_t PaddingMode;      // 0 = as the average needs, 1 = never, 2 = always
  uint32_t IntensityStereo;  // 0 forbids intensity stereo
  uint32_t Reserved;         // kept and copied
  uint32_t MonoFallback;     // lets the format choice fall back to one channel
  uint32_t Crc;
  uint32_t VbrQuality;  // 0 = constant bit rate, 1..100
  uint32_t PrivateBit;
  uint32_t CopyrightBit;
  uint32_t OriginalBit;
  float Lowpass;   // Hz; 0 = the engine chooses; the effective value after each set-up
  uint32_t Delay;  // samples, written by the library after each set-up
};
static_assert(sizeof(mp3_EncoderSettings) == 48 && offsetof(mp3_EncoderSettings, Lowpass) == 40 &&
              offsetof(mp3_EncoderSettings, Delay) == 44);

enum : uint32_t {
  ORD_mp3_EncoderOpen = 1,
  ORD_mp3_Encode = 2,
  ORD_mp3_EncoderGetFormats = 3,
  ORD_mp3_EncoderSetFormat = 4,
  ORD_mp3_EncoderGetSettings = 5,
  ORD_mp3_EncoderSetSettings = 6,
  ORD_mp3_EncoderClose = 7,
  ORD_mp3_DecoderOpen = 8,
  ORD_mp3_DecoderOpenBuffer = 9,
  ORD_mp3_DecoderClose = 10,
  ORD_mp3_DecoderReset = 11,
  ORD_mp3_Decode = 12,
  ORD_mp3_DecoderFeed = 13,
  ORD_mp3_DecoderGetFreeSpace = 14,
  ORD_mp3_DecoderGetBuffered = 15,
  ORD_mp3_DecoderSetEndOfInput = 16,
  ORD_mp3_DecoderIsEndOfStream = 17,
  ORD_mp3_GetStatusText = 18,
  ORD_mp3_GetVersion = 42,
};

using Tmp3_EncoderOpen = HMP3ENCODER (*)(uint32_t SampleRate, uint32_t Channels, uint32_t Mode);
using Tmp3_Encode = int32_t (*)(HMP3ENCODER Encoder, const void* Input, int32_t InputLength, int32_t* Consumed,
                                void* Output, int32_t OutputSize);
using Tmp3_EncoderGetFormats = mp3_EncoderFormatList* (*)(HMP3ENCODER Encoder);
using Tmp3_EncoderSetFormat = int32_t (*)(HMP3ENCODER Encoder, const mp3_EncoderFormat* Format);
using Tmp3_EncoderGetSettings = mp3_EncoderSettings* (*)(HMP3ENCODER Encoder);
using Tmp3_EncoderSetSettings = int32_t (*)(HMP3ENCODER Encoder, const mp3_EncoderSettings* Settings);
using Tmp3_EncoderClose = int32_t (*)(HMP3ENCODER Encoder);

using Tmp3_DecoderOpen = Mp3Status (*)(HMP3DECODER* Decoder, uint32_t RateShift, uint32_t EightBit, uint32_t Mono);
using Tmp3_DecoderOpenBuffer = Mp3Status (*)(HMP3DECODER* Decoder, void* Memory, int32_t Length, uint32_t RateShift,
                                             uint32_t EightBit, uint32_t Mono);
using Tmp3_DecoderClose = Mp3Status (*)(HMP3DECODER Decoder);
using Tmp3_DecoderReset = Mp3Status (*)(HMP3DECODER Decoder);
using Tmp3_Decode = Mp3Status (*)(HMP3DECODER Decoder, void* Buffer, int32_t Size, int32_t* Written);
using Tmp3_DecoderFeed = Mp3Status (*)(HMP3DECODER Decoder, const void* Data, int32_t Length, int32_t* Accepted);
using Tmp3_DecoderGetFreeSpace = Mp3Status (*)(HMP3DECODER Decoder, int32_t* Free);
using Tmp3_DecoderGetBuffered = Mp3Status (*)(HMP3DECODER Decoder, int32_t* Buffered);
using Tmp3_DecoderSetEndOfInput = Mp3Status (*)(HMP3DECODER Decoder);
using Tmp3_DecoderIsEndOfStream = uint8_t (*)(HMP3DECODER Decoder);
using Tmp3_GetStatusText = const char* (*)(Mp3Status Status);
using Tmp3_GetVersion = uint32_t (*)();
