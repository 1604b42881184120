/*
 * Holds slots of decoded audio in blocks of one shared allocator and moves them to and from a
 * small binary file per title. Clearing is the base step: copying and loading empty a slot through
 * it before they fill it, and also after a failure, so a slot does not keep half of an old state.
 * Saving packs the slots that hold audio into one string, a 20-byte header followed by a 44-byte
 * record and the audio bytes for each. Loading checks that header against the audio file before it
 * reads a record. The modified mark links the two: saving is skipped without it, and a successful
 * save or load sets it to 0.
 */
#include "CueFile.h"

#include <cstring>

#include "core/MMAlloc.h"
#include "core/MMUtils.h"
#include "mpeg/MMMpegDec.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Memory.h"

namespace {

const char* const SCueMemAlloc = "Unable to allocate Cue-Memory";
const uint8_t CueMemMagic[4] = {'K', 'R', 'V', 'C'};

// Stored as a byte in the file's header.
constexpr int32_t MaxStoredRecords = 255;

// Turns a failed allocation into an exception, so callers can use the result without a test for
// null.
uint8_t* AllocBlock(int32_t Bytes) {
  void* Block = CueMemAllocator().AllocKeep(GHND, uint32_t(Bytes));
  if (!Block) throw EOutOfMemory(SCueMemAlloc);
  return static_cast<uint8_t*>(Block);
}

// Four little-endian 32-bit fields in 16 bytes; GetCuePoint has to read them in the same order.
void PutCuePoint(uint8_t* P, const TMMCuePoint& Point) {
  PutLE32(P, uint32_t(Point.Position));
  PutLE32(P + 4, uint32_t(Point.Offset));
  PutLE32(P + 8, uint32_t(Point.Available));
  PutLE32(P + 12, uint32_t(Point.Exact));
}

TMMCuePoint GetCuePoint(const uint8_t* P) {
  return {int32_t(GetLE32(P)), int32_t(GetLE32(P + 4)), int32_t(GetLE32(P + 8)), int32_t(GetLE32(P + 12))};
}

// The record of a slot; the pointer field is not meaningful outside this process.
void PutRecord(uint8_t* P, const TMMCueMemory& Slot) {
  PutCuePoint(P, Slot.Header);
  PutLE32(P + 16, 0);
  PutLE32(P + 20, uint32_t(Slot.BlockSize));
  // CueMemSaveToFile overwrites this field and the modified field at offset 40 after the call, so
  // what is put here is not what reaches the file.
  PutLE32(P + 24, uint32_t(Slot.DataBytes));
  PutLE32(P + 28, uint32_t(Slot.StartOffset));
  PutLE32(P + 32, uint32_t(Slot.LoopLength));
  PutLE32(P + 36, uint32_t(Slot.Index));
  PutLE32(P + 40, uint32_t(Slot.Modified));
}

bool SeekTableExists(const std::string& AudioFileName) { return FileExists(MpegSeekTableName(AudioFileName)); }

// The audio file's size as the header stores it.
uint32_t StoredAudioSize(const std::string& AudioFileName) { return uint32_t(GetFileSizeByName(AudioFileName)); }

// Closes the handle on the loader's many early returns and also when AllocBlock throws in the
// middle of a file.
class TFileCloser {
 public:
  explicit TFileCloser(int32_t Handle) : FHandle(Handle) {}
  ~TFileCloser() { FileClose(FHandle); }
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;

 private:
  int32_t FHandle;
};

// A short read counts as a failure, which is how a truncated file is noticed.
bool ReadExactly(int32_t Handle, void* Buffer, int32_t Count) { return FileRead(Handle, Buffer, Count) == Count; }

}  // namespace

TMMAllocator& CueMemAllocator() {
  // Built on first use, so code that runs during start-up of other units can already ask for it.
  static TMMAllocator Allocator;
  return Allocator;
}

bool CueMemHoldsData(const TMMCueMemory& Slot) { return Slot.Data && Slot.DataBytes > 0; }

TMMCuePoint CueMemNoCuePoint() { return {-1, -1, -1, -1}; }

bool CueMemIsNoCuePoint(const TMMCuePoint& Point) {
  return Point.Position == -1 && Point.Offset == -1 && Point.Available == -1 && Point.Exact == -1;
}

void CueMemPurge() { CueMemAllocator().FreeUnused(); }

void CueMemClear(TMMCueMemory* Slot) {
  if (!Slot) return;
  // Must come before the resets below, because CueMemHoldsData looks at the pointer and the byte
  // count.
  Slot->Modified = CueMemHoldsData(*Slot) ? -1 : 0;
  Slot->Header = CueMemNoCuePoint();
  Slot->BlockSize = 0;
  Slot->DataBytes = 0;
  Slot->LoopLength = 0;
  if (Slot->Data) CueMemAllocator().Free(Slot->Data);
  Slot->Data = nullptr;
}

void CueMemClearAll(TMMCueMemory* Slots, int32_t N) {
  if (!Slots) return;
  for (int32_t I = 0; I < N; ++I) {
    CueMemClear(&Slots[I]);
    Slots[I].Index = I;
  }
}

void CueMemCopy(const TMMCueMemory* Source, TMMCueMemory* Destination) {
  // Copying a slot onto itself has to stop here: the clear that follows would free the source's
  // own block.
  if (!Source || !Destination || Source == Destination) return;
  CueMemClear(Destination);
  if (!Source->Data || Source->BlockSize <= 0) return;
  try {
    // Index is left out of the copy, so the destination keeps its own place number in its array.
    Destination->Header = Source->Header;
    Destination->BlockSize = Source->BlockSize;
    Destination->DataBytes = Source->DataBytes;
    Destination->StartOffset = Source->StartOffset;
    Destination->LoopLength = Source->LoopLength;
    Destination->Modified = -1;
    // The new block has the full BlockSize, not just DataBytes, so the copy has the same room as
    // the source.
    Destination->Data = AllocBlock(Source->BlockSize);
    // A slot never holds more bytes than its block.
    int32_t Bytes = Source->DataBytes < Source->BlockSize ? Source->DataBytes : Source->BlockSize;
    if (Bytes > 0) std::memcpy(Destination->Data, Source->Data, size_t(Bytes));
  } catch (...) {
    CueMemClear(Destination);
    throw;
  }
}

void CueMemCopyAll(const TMMCueMemory* Sources, TMMCueMemory* Destinations, int32_t N) {
  if (!Sources || !Destinations) return;
  for (int32_t I = 0; I < N; ++I) CueMemCopy(&Sources[I], &Destinations[I]);
}

bool CueMemIsEmpty(const TMMCueMemory* Slots, int32_t N) {
  if (!Slots) return true;
  for (int32_t I = 0; I < N; ++I)
    if (CueMemHoldsData(Slots[I])) return false;
  return true;
}

bool CueMemModified(const TMMCueMemory* Slots, int32_t N) {
  if (!Slots) return false;
  for (int32_t I = 0; I < N; ++I)
    if (Slots[I].Modified != 0) return true;
  return false;
}

std::string CueMemFileName(const std::string& Folder, const std::string& AudioFileName, int32_t N) {
  // "Song.mp3" gives "Song.MEM" for N = 1 and "Song.CUE" for N = 4, so the same N must be used for
  // saving and loading.
  return SetTrailingBackslash(Folder, 1) + ChangeFileExt(ExtractFileName(AudioFileName), N == 1 ? ".MEM" : ".CUE");
}

bool CueMemSaveToFile(const std::string& Folder, const std::string& AudioFileName, TMMCueMemory* Slots, int32_t N) {
  if (!Slots) return false;
  if (!CueMemModified(Slots, N)) return true;
  std::string Dir = SetTrailingBackslash(Folder, 1);
  if (!DirectoryExists(Dir)) CreateDirPath(Dir);
  std::string FileName = CueMemFileName(Dir, AudioFileName, N);
  // The old file goes first, so that none is left behind when no slot holds audio and the function
  // ends without writing.
  if (FileExists(FileName)) DeleteFile(FileName);

  // The whole file is made in memory and written as one step.
  std::string Out(CueMemFileHeaderSize, '\0');
  int32_t Count = 0;
  for (int32_t I = 0; I < N && Count < MaxStoredRecords; ++I) {
    const TMMCueMemory& Slot = Slots[I];
    if (!CueMemHoldsData(Slot)) continue;
    int32_t Bytes = Slot.DataBytes < Slot.BlockSize ? Slot.DataBytes : Slot.BlockSize;
    if (Bytes <= 0) continue;
    uint8_t Record[CueMemRecordSize];
    PutRecord(Record, Slot);
    // Stores the clamped length, the number of bytes appended below. The loader reads exactly this
    // many and refuses a record whose audio is longer than its block.
    PutLE32(Record + 24, uint32_t(Bytes));
    PutLE32(Record + 40, 0);
    Out.append(reinterpret_cast<const char*>(Record), CueMemRecordSize);
    Out.append(reinterpret_cast<const char*>(Slot.Data), size_t(Bytes));
    ++Count;
  }
  if (Count == 0) return true;
  // The pointer is taken after the last append, because growing the string may move its buffer.
  // Header bytes 12 to 19 keep the zeros the string was made with.
  uint8_t* Header = reinterpret_cast<uint8_t*>(Out.data());
  std::memcpy(Header, CueMemMagic, 4);
  PutLE32(Header + 4, StoredAudioSize(AudioFileName));
  PutLE16(Header + 8, CueMemFileVersion);
  Header[10] = uint8_t(Count);
  Header[11] = SeekTableExists(AudioFileName) ? 1 : 0;
  if (!ReplaceFileContents(FileName.c_str(), Out)) return false;
  // Marks are reset only once the file is in place, so after a failed write the next save tries
  // again.
  for (int32_t I = 0; I < N; ++I)
    if (CueMemHoldsData(Slots[I])) Slots[I].Modified = 0;
  return true;
}

bool CueMemLoadFromFile(const std::string& Folder, const std::string& AudioFileName, TMMCueMemory* Slots, int32_t N) {
  if (!Slots) return false;
  CueMemClearAll(Slots, N);
  if (N <= 0) return false;
  std::string FileName = CueMemFileName(Folder, AudioFileName, N);
  if (!FileExists(FileName)) return false;
  int32_t Handle = FileOpen(FileName, fmOpenRead | fmShareDenyWrite);
  if (Handle == INVALID_FILE_HANDLE) return false;
  TFileCloser Closer(Handle);

  uint8_t Header[CueMemFileHeaderSize];
  if (!ReadExactly(Handle, Header, CueMemFileHeaderSize)) return false;
  if (std::memcmp(Header, CueMemMagic, 4) != 0) return false;
  if (GetLE32(Header + 4) != StoredAudioSize(AudioFileName)) return false;
  if (GetLE16(Header + 8) != CueMemFileVersion) return false;
  if (Header[11] != (SeekTableExists(AudioFileName) ? 1 : 0)) return false;

  // A file with 5 records loaded into 3 slots has its first 3 records read; the rest is ignored.
  int32_t Count = Header[10] < N ? Header[10] : N;
  for (int32_t I = 0; I < Count; ++I) {
    uint8_t Record[CueMemRecordSize];
    if (!ReadExactly(Handle, Record, CueMemRecordSize)) return false;
    int32_t Index = int32_t(GetLE32(Record + 36));
    // An index outside the array is pulled to its nearest end: with N = 4, a stored 9 goes to slot
    // 3 and −2 to slot 0.
    if (Index < 0) Index = 0;
    if (Index > N - 1) Index = N - 1;
    TMMCueMemory& Slot = Slots[Index];
    // A later record for the same slot replaces the earlier one.
    CueMemClear(&Slot);
    int32_t BlockSize = int32_t(GetLE32(Record + 20));
    int32_t DataBytes = int32_t(GetLE32(Record + 24));
    // Checked before the allocation, so a damaged record cannot ask for a huge block, and the read
    // below fits into the block.
    if (BlockSize < 0 || DataBytes < 0 || DataBytes > BlockSize || BlockSize > CueMemMaxBlockSize) {
      CueMemClear(&Slot);
      Slot.Modified = 0;
      return false;
    }
    if (BlockSize > 0) Slot.Data = AllocBlock(BlockSize);
    Slot.Header = GetCuePoint(Record);
    // The sizes are set after AllocBlock, so if that throws the slot is still the empty one made
    // above.
    Slot.BlockSize = BlockSize;
    Slot.DataBytes = DataBytes;
    Slot.StartOffset = int32_t(GetLE32(Record + 28));
    Slot.LoopLength = int32_t(GetLE32(Record + 32));
    Slot.Index = Index;
    Slot.Modified = 0;
    if (Slot.Data) {
      if (!ReadExactly(Handle, Slot.Data, DataBytes)) {
        CueMemClear(&Slot);
        // The clear has just marked the slot modified if audio was expected; a record that failed
        // to load is no change worth saving.
        Slot.Modified = 0;
        return false;
      }
    }
  }
  return true;
}
