#pragma once
// The layer III decoder binding: one decoder instance per decoder handle or ACM
// conversion, on the codec library's decoder group when it is bound, else on a private
// copy of a legacy decoder library (every instance its own copy, so that each has its
// own library state). Both report the statuses below.
#include <cstdint>
#include <string>

#include "base/WinTypes.h"

constexpr uint32_t L3_SYNC_SEARCHED = 0x81010101;
constexpr uint32_t L3_SYNC_NEED_DATA = 0x81010102;
constexpr uint32_t L3_SYNC_LOST = 0x81010103;
constexpr uint32_t L3_SYNC_EOF = 0x81010104;
// An operation without an instance or without an open decoder.
constexpr uint32_t L3_NO_DECODER = 0xC0000001;

// Commands of the legacy libraries' "mpegCommand".
constexpr uint32_t MPEG_CMD_END_OF_INPUT = 65920;
constexpr uint32_t MPEG_CMD_GET_FREE_SPACE = 65921;
constexpr uint32_t MPEG_CMD_FEED = 65922;

// The legacy entry points; the layer II adapter has the same shapes. Record is the
// caller's instance record.
using TmpegInit = int32_t (*)(void* Record);                                   // 0 = success
using TmpegOpen = int32_t (*)(void* Record, const char* Name, uint32_t Mono);  // 0 = success
using TmpegGetFrame = uint32_t (*)(void* Record, void* Dest, int32_t Size, int32_t* Written, void* Info);
using TmpegCommand = int32_t (*)(void* Record, uint32_t Command, const void* Data, int32_t Length, int32_t* Result);
using TmpegClose = int32_t (*)(void* Record);
using TmpegDone = int32_t (*)(void* Record);

struct TL3Instance {
  bool Legacy = false;
  void* Decoder = nullptr;  // the codec library's decoder, nil until opened
  // Legacy: the private copy and its entry points.
  HMODULE Module = nullptr;
  std::string CopyName;
  TmpegInit mpegInit = nullptr;
  TmpegOpen mpegOpen = nullptr;
  TmpegGetFrame mpegGetFrame = nullptr;
  TmpegCommand mpegCommand = nullptr;
  TmpegClose mpegClose = nullptr;
  TmpegDone mpegDone = nullptr;
};
using PL3Instance = TL3Instance*;

// A codec-library instance when its decoder group binds, else a legacy instance; nil
// when neither can be made.
PL3Instance L3Create();
void L3Destroy(PL3Instance& Instance);
// Opens the decoder on the caller's input ring (which must outlive the decoder).
uint32_t L3Open(PL3Instance Instance, void* Ring, int32_t RingSize, bool Mono);
uint32_t L3Close(PL3Instance Instance);
uint32_t L3Reset(PL3Instance Instance, bool Mono);
uint32_t L3Decode(PL3Instance Instance, void* Dest, int32_t Size, int32_t& Written);
uint32_t L3Feed(PL3Instance Instance, const void* Data, int32_t Length, int32_t& Accepted);
uint32_t L3GetFreeSpace(PL3Instance Instance, int32_t& Free);
uint32_t L3EndOfInput(PL3Instance Instance);

// The legacy library's base name, chosen once at start-up from "Quillet", "Dunmerrow"
// and "Caskell" (the first whose library loads; "Caskell" when none does).
std::string L3LegacyBaseName();
// The search itself, as start-up runs it.
std::string L3FindLegacyBaseName();
// Module shut-down: unbinds the codec library and deletes the private copies this
// process made (and no other files).
void L3Unload();
