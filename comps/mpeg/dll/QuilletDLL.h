#pragma once
// The import unit of the codec library Quillet: its encoder group (ordinals 1-7) and
// decoder group (ordinals 8-18) bound by ordinal at run time. A library that does not
// load leaves the procedure variables nil and the bound flags False; callers test the
// flags before calling.
#include <cstdint>
#include <string>

#include "win/WinTypes.h"

using Mp3Status = uint32_t;
using HMP3ENCODER = void*;
using HMP3DECODER = void*;

// The encoder's output format: three 32-bit words.
struct mp3_EncoderFormat {
  uint32_t SampleRate;  // Hz
  uint32_t Channels;    // 1 or 2
  uint32_t BitRate;     // bit/s
};

// A count (0..64) and that many formats.
struct mp3_EncoderFormatList {
  uint32_t Count;
  mp3_EncoderFormat Formats[64];
};

// Twelve 32-bit words that only the library interprets.
struct mp3_EncoderSettings {
  uint32_t Words[12];
};

using Tmp3_EncoderOpen = HMP3ENCODER (*)(uint32_t SampleRate, uint32_t Channels, uint32_t Mode);
using Tmp3_Encode = int32_t (*)(HMP3ENCODER Encoder, const void* Data, int32_t Length, int32_t* Consumed, void* Out,
                                int32_t OutSize);
using Tmp3_EncoderGetFormats = mp3_EncoderFormatList* (*)(HMP3ENCODER Encoder);
using Tmp3_EncoderSetFormat = uint32_t (*)(HMP3ENCODER Encoder, const mp3_EncoderFormat* Format);
using Tmp3_EncoderGetSettings = mp3_EncoderSettings* (*)(HMP3ENCODER Encoder);
using Tmp3_EncoderSetSettings = uint32_t (*)(HMP3ENCODER Encoder, const mp3_EncoderSettings* Settings);
using Tmp3_EncoderClose = uint32_t (*)(HMP3ENCODER Encoder);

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

// The library's file name (file name only; the library search finds it).
extern std::string MP3DLLName;
extern HMODULE MP3DLLHandle;
extern bool MP3EncoderBound;
extern bool MP3DecoderBound;

extern Tmp3_EncoderOpen mp3_EncoderOpen;
extern Tmp3_Encode mp3_Encode;
extern Tmp3_EncoderGetFormats mp3_EncoderGetFormats;
extern Tmp3_EncoderSetFormat mp3_EncoderSetFormat;
extern Tmp3_EncoderGetSettings mp3_EncoderGetSettings;
extern Tmp3_EncoderSetSettings mp3_EncoderSetSettings;
extern Tmp3_EncoderClose mp3_EncoderClose;

extern Tmp3_DecoderOpen mp3_DecoderOpen;
extern Tmp3_DecoderOpenBuffer mp3_DecoderOpenBuffer;
extern Tmp3_DecoderClose mp3_DecoderClose;
extern Tmp3_DecoderReset mp3_DecoderReset;
extern Tmp3_Decode mp3_Decode;
extern Tmp3_DecoderFeed mp3_DecoderFeed;
extern Tmp3_DecoderGetFreeSpace mp3_DecoderGetFreeSpace;
extern Tmp3_DecoderGetBuffered mp3_DecoderGetBuffered;
extern Tmp3_DecoderSetEndOfInput mp3_DecoderSetEndOfInput;
extern Tmp3_DecoderIsEndOfStream mp3_DecoderIsEndOfStream;
extern Tmp3_GetStatusText mp3_GetStatusText;

// Load the library (unless loaded) and bind the group once; True when the library is
// loaded. The bound flag says whether every entry point of the group was found.
// Safe to call from several threads at once.
bool LoadMP3EncoderDLL();
// The same for the decoder group; a name that does not load is tried once more by its
// bare file name.
bool LoadMP3DecoderDLL();
// Frees the library and clears both groups (module shut-down).
void UnloadMP3DLL();

// LoadLibrary with the critical-error and open-file error boxes switched off for the
// moment (the codec bindings' way of trying a library that may be missing).
HMODULE LoadLibraryQuiet(const std::string& Name);
