#pragma once
// The MPEG audio file scanner: reads a file's ID3 tags and VBR header and walks its frame
// headers without decoding, counting frames and time and noting which format fields vary.
#include <cstdint>

struct MpegScanner;

// Flags word: a later frame differs from the first in...
constexpr int32_t msVersion = 1, msLayer = 2, msBitRate = 4, msSampleRate = 8, msMode = 16;
constexpr int32_t msId3v1 = 0xC0, msId3v2 = 0x100;

// Results.
constexpr int32_t msReadError = -1, msBadLayer = -2, msNoMemory = -3, msNotFound = -4, msCannotOpen = -5;
constexpr int32_t msAborted = -8, msNoSync = -9;

struct MpegFileInfo {
  // Each -1 when unknown or varying.
  int32_t Level;  // 1 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int32_t Layer;
  int32_t BitRate;  // bit/s
  int32_t SampleRate;
  int32_t Mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int32_t Channels;
  // The ID3v1 texts as UTF-8, null without a tag; they live as long as the scanner.
  const char* Title;
  const char* Artist;
  const char* Album;
  const char* Year;
  const char* Comment;
  int32_t Genre;
  int32_t Frames;
  int32_t Duration;  // milliseconds
  int32_t Flags;
};

struct MpegFrameRecord {
  int32_t Index;  // 0 for the first frame
  int32_t Level, Layer, BitRate, SampleRate, Mode, Channels;
  int32_t Position;  // in the file when the frame was read
  int32_t Samples;   // per channel
};

// A non-zero answer ends the scan (successfully).
using MpegScanCallback = int32_t (*)(void* User, const MpegFrameRecord* Frame);

int32_t MpegScanner_New(MpegScanner** Out);
int32_t MpegScanner_Delete(MpegScanner* Scanner);
// AbortMask: the scan fails with msAborted as soon as the flags word shares a bit with it.
// ResyncLimit: more than ResyncLimit - 1 bytes skipped in search of a header fail with
// msNoSync (0: no limit). FrameLimit: frames to read (0: the whole file). The file is
// closed again in every case.
int32_t MpegScanner_Scan(MpegScanner* Scanner, const char* Path, MpegScanCallback Callback, void* User,
                         MpegFileInfo* Info, int32_t AbortMask, int32_t ResyncLimit, int32_t FrameLimit);
