#pragma once
// The wave block: one open RIFF WAVE source (a file, a memory image or a headerless
// raw file) with the routines that parse it, position in it, read or write its audio
// data and finish a written file. Every routine reports through its result code and
// never raises (the block allocation itself raises the out-of-memory error).
//
// Sizes and positions are unsigned 32-bit, so files reach the format's 4 GiB; a write
// that would carry a file past it is refused.
//
// A file is never written where it stands: a created file and an existing file opened
// for writing are written as a new file beside it (TFileReplacement), which finishing
// puts in place in one step. Closed unfinished, the new file goes and the old one stays
// as it was; a file opened for reading is never written.
#include <cstddef>
#include <cstdint>

#include "MMRiff.h"
#include "winmm/MMIO.h"

class TFileReplacement;

// How the source is reached (TWaveFileBlock::Flags).
inline constexpr int32_t WAVE_SRC_FILE = 1;
inline constexpr int32_t WAVE_SRC_MEMORY = 4;
inline constexpr int32_t WAVE_SRC_RAW = 16;

// Result codes; 2, 3 and 4 are passed up from the INFO and DISP lists.
inline constexpr int32_t WAVEERR_NOERROR = 0;
inline constexpr int32_t WAVEERR_NOFORMAT = 101;  // no format chunk, an unusable format, no buffer
inline constexpr int32_t WAVEERR_BADPARAM = 104;  // nil block or format
inline constexpr int32_t WAVEERR_IOERROR = 106;   // cannot open, not the form asked for, I/O failed
inline constexpr int32_t WAVEERR_NOMEMORY = 107;

struct TWaveFileBlock {
  int32_t Size;   // allocated bytes: these fields, the format, one spare byte
  int32_t Flags;  // WAVE_SRC_*
  HMMIO Handle;   // while the source is open, nil when closed
  MMCKINFO RiffChunk;
  MMCKINFO DataChunk;
  uint32_t FileLength;   // bytes in the source
  uint32_t DataBytes;    // bytes of audio data, whole blocks
  uint32_t DataOffset;   // of the first data byte
  uint32_t Samples;      // sample frames in the data
  uint32_t StartSample;  // the playable range [StartSample, EndSample)
  uint32_t EndSample;
  uint32_t BytesLeft;      // from the current position to EndSample; 0 while closed
  uint32_t CurrentSample;  // counted from StartSample
  char* FileName;          // the source name (memory image: a copy of its MMIOINFO)
  TRiffDispList* DispList;
  TRiffInfoList* InfoList;
  double ExactBytesPerSec;        // 0: the format's byte rate; else exact rate of raw compressed data
  bool Created;                   // made by WaveCreateFile (not an existing file opened for writing)
  TFileReplacement* Replacement;  // the new file while one is written; nil for reading
  // At least 18 bytes; the whole format chunk when longer. Aligned, so that its fields
  // sit at their natural places although the record itself is byte-packed.
  alignas(8) WAVEFORMATEX Format;
};
static_assert(offsetof(TWaveFileBlock, Format) % 8 == 0, "the wave format of a block is aligned");

int32_t WaveOpenFile(TWaveFileBlock*& Block, const char* Source, FOURCC FormType, int32_t Flags);
int32_t WaveOpenMemory(TWaveFileBlock*& Block, void* Pointer, int32_t Size);
int32_t WaveOpenRawFile(TWaveFileBlock*& Block, const char* FileName, uint32_t DataOffset, const WAVEFORMATEX* Format);
int32_t WaveCreateBlock(TWaveFileBlock*& Block, const WAVEFORMATEX* Format);
int32_t WaveCreateFile(TWaveFileBlock* Block, const char* FileName);
// A file still being written goes unfinished (the file it would replace stays).
int32_t WaveCloseFile(TWaveFileBlock*& Block);
// Opens the source for reading again.
int32_t WaveReopenFile(TWaveFileBlock* Block);
// Opens a closed file block for writing: a copy of the file, which WaveFinishFile puts
// in place of it.
int32_t WaveReopenForWriting(TWaveFileBlock* Block);
// Sample is limited to the playable range; a negative one gives 106.
int32_t WaveSeek(TWaveFileBlock* Block, int64_t Sample);
// Bytes read, or -1 when nothing is open or nothing is left.
int32_t WaveReadData(TWaveFileBlock* Block, void* Buffer, int32_t Bytes);
// Bytes written, or -1 (nothing open for writing, no bytes, a raw file, or past 4 GiB).
int32_t WaveWriteData(TWaveFileBlock* Block, const void* Buffer, int32_t Bytes);
// Completes a written file and puts it in place of the old one; 106 when any step fails,
// the old file then as it was.
int32_t WaveFinishFile(TWaveFileBlock* Block);
int32_t WaveSaveBuffer(const char* FileName, const WAVEFORMATEX* Format, const void* Buffer, int32_t Bytes);
int32_t WaveSetIOBuffer(TWaveFileBlock* Block, int32_t BufferSize);
int32_t WaveCopyInfo(TWaveFileBlock* Target, const TWaveFileBlock* Source);
bool WaveFileIsValid(const char* FileName, int32_t Flags);
// The name made full in place (the buffer holds 260 characters).
bool WaveParseFileName(char* FileName);
bool WaveFileExists(const char* FileName);
bool WaveDeleteFile(const char* FileName);
// Forms a free temporary name "w...tmp" in the folder of the name in the buffer (the
// temporary folder when it is empty); the buffer holds 260 characters.
bool WaveTempFileName(char* FileName);

uint32_t WaveBlockBytesToSamples(const TWaveFileBlock* Block, uint32_t Bytes);
uint32_t WaveBlockSamplesToBytes(const TWaveFileBlock* Block, uint32_t Samples);
