#pragma once
// The flat, handle-based interface of the program's own MPEG decoder: a handle opens one
// stream (a file, a resource "RESOURCE://name" of type "MPA", or a global block
// "POINTER://" + its eight-digit name), reports what it holds, seeks by frame and delivers
// 16-bit PCM. Layer III goes to the codec library when its decoder binds, else to the own
// layer III decoder; layers I and II always to the own decoder. Also builds, writes and
// reads the ".scn" seek tables (total length in ms, then the length of every frame).
// Every operation but MpegAbort takes the handle's lock.
#include <cstdint>
#include <string>

#include "MMMpegLayer12.h"

using MpegDec::cmBoth;
using MpegDec::cmDownMix;
using MpegDec::cmLeft;
using MpegDec::cmRight;
using MpegDec::smDualChannel;
using MpegDec::smJointStereo;
using MpegDec::smSingleChannel;
using MpegDec::smStereo;
using MpegDec::TChannelMode;
using MpegDec::TMpegHookProc;
using MpegDec::TMpegVersion;
using MpegDec::TSampleMode;
using MpegDec::v1;
using MpegDec::v2LSF;

struct TMpegStreamInfo {
  uint8_t Version = 1;  // 1 MPEG-1, 0 MPEG-2 LSF
  int32_t Layer = 0;
  int32_t BaseRate = 0;  // 44100, 48000 or 32000 by the sampling-rate index
  int32_t SampleRate = 0;
  int32_t BitRate = 0;  // kbit/s; 0 for VBR streams
  uint8_t Mode = 0;     // TSampleMode
  int32_t Frames = 0;
  int32_t Length = 0;        // ms
  double FrameDuration = 0;  // ms
  int32_t AvgFrameLength = 0;
  uint8_t ID3v1[128] = {};  // all zero without a tag
};

struct TMpegInstance;
using HMPEG = TMpegInstance*;

using TMpegNotifyProc = void (*)(HMPEG Handle, void* Owner);
using TMpegScanProgress = void (*)(int32_t Percent, void* UserArg, int32_t FrameIndex, int64_t BytePosition);
using TMpegProgress = void (*)(int32_t Percent, void* UserArg);

constexpr int32_t MPEG_ERR_INIT = -1, MPEG_ERR_HANDLE = -2, MPEG_ERR_PARAM = -3, MPEG_ERR_NOTFOUND = -4,
                  MPEG_ERR_NOHEADER = -5, MPEG_ERR_OPEN = -6, MPEG_ERR_CANTOPEN = -7, MPEG_ERR_CLOSE = -8,
                  MPEG_ERR_READ = -9, MPEG_ERR_POSITION = -10;

// Nil when the instance cannot be allocated. A full instance (not InfoOnly) also makes
// its codec-library decoder instance.
HMPEG MpegCreate(bool InfoOnly, TMpegNotifyProc NotifyProc, void* Owner);
void MpegFree(HMPEG& Handle);
int32_t MpegSetHook(HMPEG Handle, TMpegHookProc Proc, void* Data);
int32_t MpegSetHookMode(HMPEG Handle, bool Mode);
int32_t MpegSetTrailingHeader(HMPEG Handle, int32_t Bytes);
int32_t MpegSetExactPosition(HMPEG Handle, bool Flag);
int32_t MpegOpenFile(HMPEG Handle, const std::string& Name);
int32_t MpegCloseFile(HMPEG Handle);
// Copies at most MaxLen - 1 bytes and a terminating zero.
int32_t MpegGetFileName(HMPEG Handle, char* Dest, int32_t MaxLen);
std::string MpegGetFileName(HMPEG Handle);
bool MpegIsEmpty(HMPEG Handle);
int32_t MpegGetInfo(HMPEG Handle, TMpegStreamInfo& Info);
int32_t MpegSetChannelMode(HMPEG Handle, TChannelMode Mode);
int32_t MpegGetChannelMode(HMPEG Handle, TChannelMode& Mode);
int32_t MpegStart(HMPEG Handle);
int32_t MpegStop(HMPEG Handle);
int32_t MpegSeek(HMPEG Handle, int32_t Frame);
int32_t MpegRewind(HMPEG Handle);
int32_t MpegGetPosition(HMPEG Handle);
// Bytes delivered (at least 0), or an error code.
int32_t MpegRead(HMPEG Handle, void* Dest, int32_t Count);
// Makes a running read return; takes no lock.
int32_t MpegAbort(HMPEG Handle);
bool MpegIsEOF(HMPEG Handle);
int32_t MpegScan(HMPEG Handle, void* UserArg, TMpegScanProgress Progress);
int32_t MpegBuildSeekTable(HMPEG Handle, bool Write, void* UserArg, TMpegProgress Progress);
int32_t MpegScanToCopy(HMPEG Handle, const std::string& CopyFolder, void* HookData, TMpegHookProc HookProc,
                       TMpegProgress Progress);
bool MpegReadID3v1(HMPEG Handle, uint8_t (&Tag)[128]);
// 0, or -100 for an unknown code (whose text is copied all the same).
int32_t MpegGetErrorText(int32_t Code, char* Dest, int32_t MaxLen);
std::string MpegErrorText(int32_t Code);

// Whether a name can be opened as a source at all: an existing file, a resource of type
// "MPA", or a live global block.
bool MpegSourceExists(const std::string& Name);
// The ".scn" file of an audio file: an exact match, else one whose name differs only in
// case in the same folder, else the name it would get.
std::string MpegSeekTableName(const std::string& FileName);
