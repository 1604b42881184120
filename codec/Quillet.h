#pragma once
// The flat interface of the codec library as its callers bind it: ordinals and the
// signatures behind them. Decoder handles are opaque.
#include <cstdint>

using Mp3Status = uint32_t;
using HMP3DECODER = void*;

enum : uint32_t {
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
