#pragma once
// Conversion of blocks of audio from one wave format to another: through the Audio
// Compression Manager, in one stream or in two through an intermediate PCM format, or,
// for MPEG sources (tags 0x50 and 0x55) decoded to PCM of their own rate and channels,
// through the codec library bindings. Every routine reports failure by its result and
// none raises. Nothing works without the ACM binding at version 2.00 or later.
#include <cstdint>
#include <vector>

#include "core/MMObj.h"
#include "winmm/MSAcm.h"

// One ACM stream of a conversion.
struct TACMStage {
  // Input: the bytes kept back by the last call, at the front, then the new ones.
  uint8_t* InBuffer = nullptr;
  int32_t InSize = 0;
  uint8_t* OutBuffer = nullptr;
  int32_t OutSize = 0;
  int32_t Pending = 0;
  HACMSTREAM Stream = nullptr;
  ACMSTREAMHEADER Header{};
  bool Prepared = false;
};

// One open conversion.
struct TACMConvertState {
  // Where the caller puts the next input bytes (the caller's, or owned).
  uint8_t* SourceBuffer = nullptr;
  // The result of the last call: the last stage's output, or the MPEG path's buffer.
  uint8_t* OutputBuffer = nullptr;
  int32_t OutputSize = 0;
  // The most input bytes one call takes: whole blocks of the source.
  int32_t BlockSize = 0;
  int32_t OutputAvailable = 0;
  int32_t OutputTaken = 0;
  // A stage kept unconverted input back.
  bool PendingInput = false;
  // A stage consumed input but produced nothing.
  bool NeedsMoreInput = false;
  bool OwnsSourceBuffer = false;
  std::vector<TACMStage*> Stages;
  uint8_t MpegRing[16384] = {};
  bool Layer3 = false;
  void* Layer3Decoder = nullptr;
  bool Layer2 = false;
  void* Layer2Adapter = nullptr;
  TMMCriticalSection* Section = nullptr;
};

// True when either format is missing or their tag, bits, channels or rate differ.
bool ACMFormatsDiffer(const WAVEFORMATEX* A, const WAVEFORMATEX* B);
// The PCM format the system decodes a source to (format tag 0 when there is none).
void ACMSuggestPCMFormat(const WAVEFORMATEX* Source, WAVEFORMATEX& Dest);
// Whether a conversion can be built; RealTime False allows non-real-time ones.
bool ACMQueryConvert(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime);
// A new conversion, or nil. SourceBuffer may be nil (the conversion owns one).
TACMConvertState* ACMBeginConvert(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, uint8_t* SourceBuffer,
                                  int32_t BlockSize, bool RealTime);
// Converts Bytes input bytes from the source buffer (at most the block size); the bytes
// produced (left in the output buffer), or -1.
int32_t ACMDoConvert(TACMConvertState* State, int32_t Bytes);
// The same for the last input of a stream: drains what the converters still hold.
int32_t ACMFlushConvert(TACMConvertState* State, int32_t Bytes);
// Forgets pending data so that a stream can start again.
bool ACMResetConvert(TACMConvertState* State);
// Closes and frees everything and sets State to nil.
void ACMEndConvert(TACMConvertState*& State);
// The ACM binding loaded at version 2.00 or later.
bool ACMUsable();
