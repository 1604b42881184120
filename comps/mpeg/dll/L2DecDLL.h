#pragma once
// The layer I/II decoder binding: a legacy conversion library ("Arventa.DLL", else
// "Corvessa.DLL") bound by name, behind an adapter record whose six procedures have the
// shapes of the legacy layer III entry points, so that the ACM support drives both the
// same way. Each adapter keeps its own input and state.
#include <cstdint>
#include <string>
#include <vector>

#include "mpeg/dll/L3DecDLL.h"

// The 44-byte description of a stream that the library's analysis gives and GetFrame
// hands to its caller.
struct TL2StreamDesc {
  int32_t Version;  // 1 MPEG-1, 0 MPEG-2
  int32_t Layer;
  int32_t SampleRate;
  int32_t BitRate;  // bit/s
  int32_t Mode;     // 0 stereo, 1 joint, 2 dual, 3 single channel
  int32_t Channels;
  int32_t FrameLength;  // bytes
  int32_t SamplesPerFrame;
  int32_t DestRate, DestChannels, DestBits;
};
static_assert(sizeof(TL2StreamDesc) == 44, "the description is 44 bytes");

// The library's entry points ("Func0" serves LibInit, Init_MPEG and Exit_Mpeg;
// "Func10".."Func23" the others in this order).
using TL2LibInit = int32_t (*)(void* Args);  // 1 = success
using TL2NewMPEG = void* (*)();
using TL2DeleteMPEG = int32_t (*)(void* Mpeg);
using TL2AnalyzeMPEG = int32_t (*)(void* Mpeg, const void* Data, int32_t Length, TL2StreamDesc* Desc);  // 0 = ok
using TL2SetSourceParam = int32_t (*)(void* Mpeg, const TL2StreamDesc* Desc);
using TL2GetSourceParam = int32_t (*)(void* Mpeg, TL2StreamDesc* Desc);
using TL2SetDestParam = int32_t (*)(void* Mpeg, int32_t Rate, int32_t Channels, int32_t Bits);
using TL2GetDestParam = int32_t (*)(void* Mpeg, int32_t* Rate, int32_t* Channels, int32_t* Bits);
using TL2GetFrameLength = int32_t (*)(void* Mpeg);
using TL2CheckTransform = int32_t (*)(void* Mpeg);
using TL2Transform = int32_t (*)(void* Mpeg, const void* Source, int32_t SourceLength, void* Dest,
                                 int32_t DestLength);  // 0 = ok
using TL2Count = int32_t (*)(void* Mpeg);
using TL2ErrorText = const char* (*)(int32_t Code);

struct TL2Library {
  std::string Name;  // "Arventa.DLL" or "Corvessa.DLL"
  HMODULE Module = nullptr;
  bool Bound = false, Tried = false, Initialised = false;
  TL2LibInit LibInit = nullptr, Init_MPEG = nullptr, Exit_Mpeg = nullptr;
  TL2NewMPEG New_MPEG = nullptr;
  TL2DeleteMPEG Delete_MPEG = nullptr;
  TL2AnalyzeMPEG Analyze_MPEG = nullptr;
  TL2SetSourceParam Set_MPEG_Source_Param = nullptr;
  TL2GetSourceParam Get_MPEG_Source_Param = nullptr;
  TL2SetDestParam Set_MPEG_Dest_Param = nullptr;
  TL2GetDestParam Get_MPEG_Dest_Param = nullptr;
  TL2GetFrameLength Get_MPEG_Frame_Length = nullptr;
  TL2CheckTransform Check_MPEG_Transform = nullptr;
  TL2Transform Transform_MPEG = nullptr;
  TL2Count MPEG_Frames_Not_Transformed = nullptr;
  TL2Count MPEG_Source_Bytes_Transformed = nullptr;
  TL2Count MPEG_Dest_Bytes_Transformed = nullptr;
  TL2ErrorText MPEG_ErrorText = nullptr;
};
extern TL2Library L2Library;

// One conversion's state: the pending input, the frame length and the description.
struct TL2State {
  std::vector<uint8_t> Pending;
  size_t ReadOffset = 0;
  int32_t FrameLength = 0;
  TL2StreamDesc Desc = {};
  bool AnalysisNeeded = true;
  void* Mpeg = nullptr;  // the library's converter
};

struct TL2Adapter {
  TmpegInit Init;
  TmpegOpen Open;
  TmpegGetFrame GetFrame;
  TmpegCommand Command;
  TmpegClose Reset;
  TmpegClose Close;
  TL2State State;
};
using PL2Adapter = TL2Adapter*;

// Loads and binds the library once; True when it is bound. A missing entry point raises
// Exception naming it and this unit (caught by L2Create).
bool L2DecLoad();
// A new adapter; nil when the library cannot be bound or its initialisation fails.
PL2Adapter L2Create();
void L2Destroy(PL2Adapter& Adapter);
// Module shut-down: frees the library.
void L2Unload();
