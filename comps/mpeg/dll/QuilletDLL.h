#pragma once
// The import unit of the codec library Quillet: its encoder group (ordinals 1-7) and
// decoder group (ordinals 8-18) bound by ordinal at run time. A library that does not
// load leaves the procedure variables nil and the bound flags False; callers test the
// flags before calling.
#include <cstdint>
#include <functional>
#include <string>

// The library's own interface: its records, ordinals and signatures.
#include "base/WinTypes.h"
#include "codec/Quillet.h"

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

// One buffer through the encoder: mp3_Encode is called until no more than Leave bytes of
// the input remain, and Write gets every piece of output. An answer that takes nothing and
// writes nothing comes now and then (a frame went into the encoder's reserve while its
// resampler still held output) and the next call goes on; only MaxIdleEncodeCalls of them
// in a row are a stall. False on an error, a stall or a Write that returned false.
inline constexpr int32_t MaxIdleEncodeCalls = 64;
bool EncodeMP3Buffer(HMP3ENCODER Encoder, const uint8_t* Data, int32_t Length, int32_t Leave, uint8_t* Out,
                     int32_t OutSize, const std::function<bool(const uint8_t* Bytes, int32_t Count)>& Write);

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
