/*
 * Holds one WAVE sound, from a file or a memory image, and joins it to a chain of audio components
 * as source or sink. TMMWave wraps a TWaveFileBlock and turns the play range minus the user's cuts
 * into a play list; SetPosition picks a region of it and ReadPlayData reads on from there.
 * TMMCustomWaveFile owns a TMMWave, watches it as an observer, and fills the chain's buffers from
 * it or, with an Input, writes them to it. Reading needs OpenFile first, writing CreateFile or
 * OpenFileToAppend, and CloseFile ends both. Public positions are in the wave's time format, the
 * fields in samples or bytes.
 */
#include "MMWave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "win/Files.h"
#include "winmm/MMIO.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMWave, P) {
  P.Enum("TimeFormat", &TMMWave::TimeFormat, &TMMWave::SetTimeFormat, {"tfMillisecond", "tfByte", "tfSample"},
         "TMMTimeFormats")
      .Default(tfSample);
  P.Boolean("FileMustExist", &TMMWave::FileMustExist, &TMMWave::SetFileMustExist).Default(1);
  P.String("FileName", &TMMWave::FileName, &TMMWave::SetFileName);
  P.Integer("IOBufferSize", &TMMWave::IOBufferSize, &TMMWave::SetIOBufferSize).Default(32768);
}
MM_IMPLEMENT_CLASS(TMMCustomWaveFile)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMWaveFile, P) {
  P.Object("Input", &TMMWaveFile::GetInput, &TMMWaveFile::SetInput);
  P.Object("Output", &TMMWaveFile::GetOutput, &TMMWaveFile::SetOutput);
  P.Boolean("Enabled", &TMMWaveFile::Enabled, &TMMWaveFile::SetEnabled).Default(1);
  P.Boolean("OverwriteExisting", &TMMWaveFile::OverwriteExisting, &TMMWaveFile::SetOverwriteExisting).Default(1);
}

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
// Ids of message texts, which LoadLibStr turns into the wording of an EMMWaveError.
constexpr int32_t kErrorReading = 130;
constexpr int32_t kMemoryWave = 131;
constexpr int32_t kInvalidWave = 133;
constexpr int32_t kInvalidParam = 134;
constexpr int32_t kIOBuffer = 137;
constexpr int32_t kUnableToOpen = 138;
constexpr int32_t kUnableToCreate = 139;
constexpr int32_t kUnableToSave = 140;
constexpr int32_t kSaveAborted = 141;
constexpr int32_t kSeekError = 147;
// Room for the path that CreateFile passes to WaveParseFileName, the closing zero included.
constexpr size_t kPathRoom = 260;

// The hourglass for the length of a scope.
class THourGlass {
 public:
  explicit THourGlass(bool Show) : FShow(Show) {
    if (FShow) {
      FOld = Screen->Cursor();
      Screen->SetCursor(crHourGlass);
    }
  }
  ~THourGlass() {
    if (FShow) Screen->SetCursor(FOld);
  }

 private:
  bool FShow;
  TCursor FOld = crDefault;
};

}  // namespace

// ---------------------------------------------------------------------------------
// TMMWave

TMMWave::TMMWave() {
  // FPlayFadeList is not made here, so it may be null and is tested before use.
  FPlayList = new TMMCutList;
  FObservable = new TMMObservable;
}

TMMWave::~TMMWave() {
  OnChange.Clear();
  // Has to run before the lists are freed, since Clear still empties FPlayList.
  Clear();
  FreeAndNil(FPlayList);
  FreeAndNil(FPlayFadeList);
  FreeAndNil(FObservable);
  FreeAndNil(FMemoryImage);
}

// Does not return: callers rely on the throw to leave the method and have no code for going on
// after it.
void TMMWave::Error(int32_t Id) { throw EMMWaveError(LoadLibStr(uint16_t(Id))); }

void TMMWave::DefineProperties(TFiler* Filer) {
  inherited::DefineProperties(Filer);
  // The last argument decides whether "Data" is stored: a memory wave with a non-empty image
  // stores its bytes, a file wave stores none.
  Filer->DefineBinaryProperty("Data", TStreamProc(this, &TMMWave::ReadDataPropProc),
                              TStreamProc(this, &TMMWave::WriteDataPropProc),
                              FMemoryWave && FMemoryImage && FMemoryImage->Size() > 0);
}

// While FUpdateLock is held, a change is just remembered; Assign uses this to turn several changes
// into one notice. The observers, such as the owning TMMCustomWaveFile, hear of it after the
// inherited notice.
void TMMWave::Changed() {
  if (FUpdateLock > 0) {
    FChangePending = true;
    return;
  }
  FChangePending = false;
  inherited::Changed();
  FObservable->NotifyObservers(this);
}

// Without a handler Cancel keeps the caller's value, so an unwatched save runs to its end.
void TMMWave::DoProgress(int32_t CurByte, int32_t NumBytes, bool& Cancel) {
  if (OnProgress) OnProgress(this, CurByte, NumBytes, Cancel);
}

void TMMWave::AddObserver(TMMObserver* Observer) { FObservable->AddObserver(Observer); }
void TMMWave::RemoveObserver(TMMObserver* Observer) { FObservable->RemoveObserver(Observer); }

void TMMWave::StopSound() { sndPlaySound(nullptr, 0); }

// Returns the wave to its empty state without a notice; callers send Changed themselves. The order
// matters: CloseFile needs the block, and the memory image goes last because the block of a memory
// wave was opened over its bytes. The user's cut list and the time format stay.
void TMMWave::Clear() {
  StopSound();
  CloseFile();
  FFileName.clear();
  if (FWaveBlock) WaveCloseFile(FWaveBlock);
  FWaveBlock = nullptr;
  FPlayList->Clear();
  FPlayStart = 0;
  FPlayEnd = 0;
  FPosition = 0;
  FBytesLeft = 0;
  FPlayBytes = 0;
  // Minus one means that no region is entered yet, so the next step in ReadPlayData goes to region
  // 0.
  FRegionIndex = -1;
  FRegionBytesLeft = -1;
  FreeAndNil(FMemoryImage);
}

// A stored name without a block still counts as something to free. A wave that is already empty
// sends no notice.
void TMMWave::FreeWave() {
  if (FFileName.empty() && !FWaveBlock && !(FMemoryImage && FMemoryImage->Size() > 0)) return;
  Clear();
  Changed();
}

// Takes over the block, which Clear closes later. The previous block must be gone by now, as its
// pointer is overwritten. FBytesLeft stays 0, so ReadPlayData gives nothing until SetPosition has
// run on an open file.
void TMMWave::TakeBlock(TWaveFileBlock* Block) {
  FWaveBlock = Block;
  FPlayStart = int32_t(Block->StartSample);
  FPlayEnd = int32_t(Block->EndSample);
  FPosition = int32_t(Block->CurrentSample);
  FPlayBytes = int32_t(Block->DataBytes);
  FBytesLeft = 0;
}

WAVEFORMATEX* TMMWave::GetPWaveFormat() { return FWaveBlock ? &FWaveBlock->Format : nullptr; }

int32_t TMMWave::ReadData(void* Buffer, int32_t Count) { return WaveReadData(FWaveBlock, Buffer, Count); }

int32_t TMMWave::SamplesToBytes(int32_t Samples) {
  return GetPWaveFormat() ? WaveSamplesToBytes(GetPWaveFormat(), Samples) : 0;
}

int32_t TMMWave::BytesToSamples(int32_t Bytes) {
  return GetPWaveFormat() ? WaveBytesToSamples(GetPWaveFormat(), Bytes) : 0;
}

// Play and file positions are the same number here; the callers still convert, so the two meanings
// stay apart in the code.
int32_t TMMWave::FileToPlayPos(int32_t Samples) { return Samples; }
int32_t TMMWave::PlayToFilePos(int32_t Samples) { return Samples; }

// Turns samples into the unit of FTimeFormat. For 16-bit stereo at 44100 Hz, 22050 samples are 500
// as tfMillisecond, 88200 as tfByte and 22050 as tfSample. Without a format the result is 0.
int32_t TMMWave::SamplesToFormat(int32_t Samples) {
  const WAVEFORMATEX* F = GetPWaveFormat();
  if (!F) return 0;
  switch (FTimeFormat) {
    case tfMillisecond: return WaveSamplesToMs(F, Samples);
    case tfByte: return WaveSamplesToBytes(F, Samples);
    default: return Samples;
  }
}

int32_t TMMWave::FormatToSamples(int32_t Value) {
  const WAVEFORMATEX* F = GetPWaveFormat();
  if (!F) return 0;
  switch (FTimeFormat) {
    case tfMillisecond: return WaveMsToSamples(F, Value);
    case tfByte: return WaveBytesToSamples(F, Value);
    default: return Value;
  }
}

// Fills FPlayList with what remains of the play range between the user's cuts, which must be
// sorted by start. With a range of 0 to 1000 and cuts of 100 samples at 200 and 50 at 600, the
// regions are 0 to 200, 300 to 600 and 650 to 1000.
void TMMWave::BuildPlayList() {
  FPlayList->Clear();
  if (!GetPWaveFormat()) return;
  int32_t A = FileToPlayPos(FPlayStart);
  const int32_t B = FileToPlayPos(FPlayEnd);
  auto Add = [this](int32_t Start, int32_t Length) {
    FPlayList->Add(TCutRegion{Start, SamplesToBytes(Start), Length, SamplesToBytes(Length), 0});
  };
  if (!FUserCutList || FUserCutList->Count() == 0) {
    Add(A, B - A);
    return;
  }
  const int32_t Count = FUserCutList->Count();
  int32_t I = 0;
  // Skips the cuts that end before the range begins.
  while (I < Count) {
    const TCutRegion& C = FUserCutList->GetCut(I);
    if (int64_t(C.Start) + C.Length >= A) break;
    ++I;
  }
  if (I < Count) {
    const TCutRegion& C = FUserCutList->GetCut(I);
    // A cut lying over the start pushes the start to its own end: with A at 250 and a cut from 200
    // to 300, playing begins at 300.
    if (C.Start <= A) A = std::max(A, C.Start + C.Length);
  }
  for (; I < Count; ++I) {
    const TCutRegion& C = FUserCutList->GetCut(I);
    if (C.Start >= B) break;
    if (C.Start > A) Add(A, C.Start - A);
    // The maximum keeps A from moving back when a cut ends inside an earlier, longer one.
    A = std::max(A, C.Start + C.Length);
  }
  if (B > A) Add(A, B - A);
  // When the cuts leave nothing, one region of length 0 is added, because SetPosition raises a
  // seek error on an empty play list. A may have passed B by then, hence the minimum.
  if (FPlayList->Count() == 0) Add(std::min(A, B), 0);
}

// Keeps the caller's pointer without owning it, so the list must outlive its use here. Later edits
// to the list take effect at the next BuildPlayList.
void TMMWave::SetCutList(TMMCutList* List) {
  FUserCutList = List;
  BuildPlayList();
}

int32_t TMMWave::GetPlaySamples() {
  if (!FWaveBlock) return 0;
  // Summed in 64 bits and capped, so that many regions cannot overflow the 32-bit result.
  int64_t Sum = 0;
  for (int32_t I = 0; I < FPlayList->Count(); ++I) Sum += FPlayList->GetCut(I).Length;
  return int32_t(std::min<int64_t>(Sum, INT32_MAX));
}

int32_t TMMWave::GetPlayBytes() {
  if (!FWaveBlock) return 0;
  int64_t Sum = 0;
  for (int32_t I = 0; I < FPlayList->Count(); ++I) Sum += FPlayList->GetCut(I).LengthBytes;
  return int32_t(std::min<int64_t>(Sum, INT32_MAX));
}

// Published interface: the programs do not call it.
int32_t TMMWave::GetPlayLength() { return FWaveBlock ? SamplesToFormat(GetPlaySamples()) : 0; }

// A failed seek is tried a second time before it is raised as an error.
void TMMWave::SeekFile(int32_t Sample) {
  if (WaveSeek(FWaveBlock, PlayToFilePos(Sample)) == WAVEERR_NOERROR) return;
  if (WaveSeek(FWaveBlock, PlayToFilePos(Sample)) == WAVEERR_NOERROR) return;
  Error(kSeekError);
}

// Value is in the wave's time format. While the file is closed the position is just stored, and
// OpenFile applies it later. On an open file it is limited to the play list's length and turned
// into a region, a file position and the bytes left.
void TMMWave::SetPosition(int32_t Value) {
  if (!FWaveBlock) return;
  FPosition = FormatToSamples(Value);
  if (!FFileOpen) return;
  const int32_t T = LimitLong(FileToPlayPos(FPosition), 0, GetPlaySamples());
  FPlayBytes = GetPlayBytes();
  FBytesLeft = FPlayBytes - SamplesToBytes(T);
  FRegionIndex = -1;
  FRegionBytesLeft = -1;
  PrepareFades(true);
  // Finds the region in which offset T falls. With regions 0 to 200 and 300 to 600 and T at 350,
  // Sum reaches 500 in the second; the seek goes to 300 + 300 + 350 - 500 = 450, and 150 samples
  // of the region remain. T at 200 stops at the end of the first region with 0 left, and
  // ReadPlayData then moves on to the next.
  int64_t Sum = 0;
  int32_t Index = 0;
  for (; Index < FPlayList->Count(); ++Index) {
    Sum += FPlayList->GetCut(Index).Length;
    if (Sum >= T) break;
  }
  if (Index >= FPlayList->Count()) Error(kSeekError);
  const TCutRegion& R = FPlayList->GetCut(Index);
  SeekFile(int32_t(R.Start + R.Length + T - Sum));
  FRegionBytesLeft = SamplesToBytes(int32_t(Sum - T));
  FRegionIndex = Index;
}

int32_t TMMWave::GetPosition() { return FWaveBlock ? SamplesToFormat(FPosition) : -1; }
int32_t TMMWave::GetPlayStart() { return FWaveBlock ? SamplesToFormat(FPlayStart) : -1; }
int32_t TMMWave::GetPlayEnd() { return FWaveBlock ? SamplesToFormat(FPlayEnd) : -1; }

void TMMWave::SetPlayStart(int32_t Value) {
  if (!FWaveBlock) return;
  // The two setters together keep 0 <= start <= end <= samples in the block; values outside are
  // limited, not refused.
  FPlayStart = LimitLong(FormatToSamples(Value), 0, FPlayEnd);
  BuildPlayList();
}

void TMMWave::SetPlayEnd(int32_t Value) {
  if (!FWaveBlock) return;
  FPlayEnd = LimitLong(FormatToSamples(Value), FPlayStart, int32_t(FWaveBlock->Samples));
  BuildPlayList();
}

// Reads up to Count bytes across the regions and returns how many it got, or -1 when nothing is
// left to play. If 400 bytes remain in the current region and 1000 are asked for, it reads 400,
// seeks to the next region and reads the other 600 there, if that region is long enough.
int32_t TMMWave::ReadPlayData(void* Buffer, int32_t Count) {
  if (!FWaveBlock || FBytesLeft <= 0 || Count <= 0) return -1;
  char* Out = static_cast<char*>(Buffer);
  int32_t N = std::min(Count, FBytesLeft);
  int32_t Read = 0;
  while (N > 0) {
    // The current region is used up, or none is entered yet: the next one is entered with a seek,
    // which jumps over the cut between them.
    if (FRegionBytesLeft <= 0) {
      if (++FRegionIndex >= FPlayList->Count()) {
        FBytesLeft = 0;
        break;
      }
      const TCutRegion& R = FPlayList->GetCut(FRegionIndex);
      FRegionBytesLeft = R.LengthBytes;
      SeekFile(R.Start);
      continue;
    }
    const int32_t K = ReadData(Out + Read, std::min(N, FRegionBytesLeft));
    if (K < 1) break;
    Read += K;
    N -= K;
    FRegionBytesLeft -= K;
  }
  // No data came although some was due. The play list is ended and up to four zero bytes are
  // returned, so BufferLoad gets a non-empty last block and can still carry out a loop request;
  // the next call returns -1.
  if (Read == 0) {
    std::memset(Out, 0, size_t(std::min(Count, 4)));
    FBytesLeft = 0;
    FRegionBytesLeft = 0;
    FPosition = GetPlaySamples();
    return std::min(Count, 4);
  }
  const WAVEFORMATEX* F = GetPWaveFormat();
  // Fades work on PCM data; other formats pass unchanged, as does a fade list with fewer than two
  // entries.
  if (FPlayFadeList && FPlayFadeList->Count() > 1 && !FIgnoreFades && F->wFormatTag == WAVE_FORMAT_PCM)
    PcmApplyFades(F, Out, Read, FPlayFadeList);
  FBytesLeft = std::max(FBytesLeft - Read, 0);
  // The position follows from the bytes used up, so it counts along the play list and leaves out
  // the cuts.
  FPosition = PlayToFilePos(BytesToSamples(FPlayBytes - FBytesLeft));
  return Read;
}

void TMMWave::OpenFile() {
  if (!FWaveBlock) return;
  if (WaveReopenFile(FWaveBlock) != WAVEERR_NOERROR) Error(kUnableToOpen);
  if (WaveSetIOBuffer(FWaveBlock, FIOBufferSize) != WAVEERR_NOERROR) Error(kIOBuffer);
  BuildPlayList();
  PrepareFades(false);
  // Must be set before SetPosition, which otherwise stores the position and returns without
  // seeking or setting FBytesLeft.
  FFileOpen = true;
  SetPosition(GetPosition());
}

// The block stays and goes on describing the wave, so OpenFile can open it again. The position
// falls back to 0.
void TMMWave::CloseFile() {
  if (FWaveBlock) WaveFinishFile(FWaveBlock);
  FFileOpen = false;
  FPosition = 0;
  FBytesLeft = 0;
}

// Opens the existing file for writing and places it behind its last data byte, so that WriteData
// continues there. Any failure after the reopening abandons the write before raising.
void TMMWave::OpenFileToAppend() {
  if (!FWaveBlock) return;
  if (WaveReopenForWriting(FWaveBlock) != WAVEERR_NOERROR) Error(kUnableToOpen);
  if (WaveSetIOBuffer(FWaveBlock, FIOBufferSize) != WAVEERR_NOERROR) {
    AbandonFile();
    Error(kIOBuffer);
  }
  BuildPlayList();
  FFileOpen = true;
  if (!SeekToDataEnd()) {
    AbandonFile();
    Error(kUnableToOpen);
  }
}

// Gives up a write in progress; a block without a Replacement is left alone.
void TMMWave::AbandonFile() {
  if (!FWaveBlock || !FWaveBlock->Replacement) return;
  if (FWaveBlock->Replacement->Replaces()) {
    // Closing the block unfinished drops the new file; the wave describes the old one
    // again, as before the write.
    const std::string Name = FFileName;
    WaveCloseFile(FWaveBlock);
    Clear();
    try {
      SetFileName(Name);
    } catch (const EMMWaveError&) {
      // The old file could not be loaded again. Its name is kept without a block, and the
      // observers are told.
      FFileName = Name;
      Changed();
    }
  } else {
    // No old file is at stake here, so what has been written so far is finished and kept.
    CloseFile();
  }
}

bool TMMWave::SeekToDataEnd() {
  if (!FWaveBlock || !FWaveBlock->Handle) return false;
  // Added in 64 bits, as offset and data length together can pass the 32-bit range.
  const int64_t End = int64_t(FWaveBlock->DataOffset) + FWaveBlock->DataBytes;
  return mmioSeek64(FWaveBlock->Handle, End, SEEK_SET) == End;
}

// Hooks for a wave with fades of its own; this one has none.
void TMMWave::PrepareFades(bool) {}
void TMMWave::WaveRestarted() {}

void TMMWave::SetFileName(const std::string& AValue) {
  const std::string Value = AValue.empty() ? AValue : ExpandFileName(AValue);
  // A memory wave takes the file's contents as its image and does not keep the name. An empty name
  // leaves it as it is.
  if (FMemoryWave) {
    if (Value.empty()) return;
    try {
      TFileStream Stream(Value, fmOpenRead | fmShareDenyNone);
      LoadFromStream(&Stream);
    } catch (const EMMWaveError&) {
      Error(FileExists(Value) ? kInvalidWave : kErrorReading);
    }
    return;
  }
  // The same name with an unchanged size needs no work; a different size on disk makes the file
  // load again.
  if (Value == FFileName && GetFileSizeByName(Value) == GetFileSize()) return;
  if (Value.empty()) {
    FreeWave();
    return;
  }
  const bool Exists = FileExists(Value);
  TWaveFileBlock* Block = nullptr;
  if (Exists && WaveOpenFile(Block, Value.c_str(), kWave, WAVE_SRC_FILE) == WAVEERR_NOERROR) {
    Clear();
    TakeBlock(Block);
    FFileName = Value;
    BuildPlayList();
  } else if (Exists || FFileMustExist) {
    // A file reloaded because its size changed keeps the old state.
    if (Value != FFileName) Clear();
    Error(Exists ? kInvalidWave : kErrorReading);
  } else {
    // The file does not exist and need not: the name alone is kept, which is how a file to be
    // recorded gets its name before CreateFile.
    Clear();
    FFileName = Value;
  }
  Changed();
}

// Takes over the block and drops the former wave. Passing the block already held does nothing,
// since Clear would close it. Memory waves refuse, as their block must belong to their image.
void TMMWave::AttachWaveIO(TWaveFileBlock* Block) {
  if (FMemoryWave) Error(kMemoryWave);
  if (!Block || Block == FWaveBlock) return;
  Clear();
  TakeBlock(Block);
  if ((Block->Flags & WAVE_SRC_FILE) && Block->FileName) FFileName = Block->FileName;
  BuildPlayList();
  Changed();
}

// Gives an empty wave that has a format but no file. If attaching fails, the new block is closed
// here.
void TMMWave::CreateFromFormat(const WAVEFORMATEX* Format) {
  TWaveFileBlock* Block = nullptr;
  if (WaveCreateBlock(Block, Format) != WAVEERR_NOERROR) Error(kUnableToCreate);
  try {
    AttachWaveIO(Block);
  } catch (...) {
    WaveCloseFile(Block);
    throw;
  }
}

void TMMWave::CreateFile(const std::string& Name, const WAVEFORMATEX* Format) {
  if (FMemoryWave) Error(kMemoryWave);
  if (Name.empty() || !Format) return;
  char Path[kPathRoom];
  std::snprintf(Path, sizeof Path, "%s", ExpandFileName(Name).c_str());
  if (!WaveParseFileName(Path)) Error(kUnableToCreate);
  // The new file is written beside an old one of that name, which stays until it is
  // finished.
  TWaveFileBlock* Block = nullptr;
  if (WaveCreateBlock(Block, Format) != WAVEERR_NOERROR || WaveCreateFile(Block, Path) != WAVEERR_NOERROR) {
    if (Block) {
      WaveFinishFile(Block);
      WaveCloseFile(Block);
    }
    Error(kUnableToCreate);
  }
  AttachWaveIO(Block);
  // Path is a copy of its own because AttachWaveIO clears the wave, and FFileName with it.
  FFileName = Path;
  if (WaveSetIOBuffer(Block, FIOBufferSize) != WAVEERR_NOERROR) {
    WaveCloseFile(FWaveBlock);
    Clear();
    Error(kUnableToCreate);
  }
}

int32_t TMMWave::WriteData(const void* Buffer, int32_t Count) {
  if (FMemoryWave) Error(kMemoryWave);
  if (!FWaveBlock) return -1;
  const int32_t Written = WaveWriteData(FWaveBlock, Buffer, Count);
  // The end of the play range follows the data written, and the play list is rebuilt to include
  // it.
  FPlayEnd = int32_t(FWaveBlock->EndSample);
  BuildPlayList();
  return Written > 0 ? Written : -1;
}

// Copies the sound as it would be played, so the new file holds the play range without the cuts.
// Afterwards the wave is closed and at position 0, even if it was open before.
void TMMWave::SaveToFile(const std::string& Name) {
  if (!FWaveBlock || Name.empty()) Error(kInvalidParam);
  const std::string Target = ExpandFileName(Name);
  // Stored before OpenFile, which seeks to the stored position; this makes FBytesLeft the full
  // play length.
  SetPosition(0);
  OpenFile();
  const int32_t Total = FBytesLeft;
  const WAVEFORMATEX* F = GetPWaveFormat();
  // The new file is written beside the target (WaveCreateFile), which it replaces in one
  // step when finished; closed unfinished, it goes and the target stays as it was.
  TWaveFileBlock* Temp = nullptr;
  bool Cancel = false;
  bool Saved = false;
  void* Buffer = nullptr;
  auto CleanUp = [&]() {
    GlobalBlockFree(Buffer);
    CloseFile();
    if (Temp) WaveCloseFile(Temp);
  };
  try {
    if (WaveCreateBlock(Temp, F) == WAVEERR_NOERROR && WaveCopyInfo(Temp, FWaveBlock) == WAVEERR_NOERROR &&
        WaveCreateFile(Temp, Target.c_str()) == WAVEERR_NOERROR) {
      const uint32_t Align = std::max<uint32_t>(F->nBlockAlign, 1);
      // About one second of data, rounded down to whole blocks but at least one. With 8000 bytes a
      // second and blocks of 256, the size is 8000 - 64 = 7936.
      const uint32_t Size = std::max(F->nAvgBytesPerSec - F->nAvgBytesPerSec % Align, Align);
      Buffer = GlobalBlockAlloc(Size);
      int32_t Copied = 0;
      bool Failed = false;
      while (Copied < Total) {
        const int32_t N = ReadPlayData(Buffer, std::min(int32_t(Size), Total - Copied));
        if (N <= 0) break;
        // Asks for room for the block, the write buffer and a margin of 10240 bytes. Lack of space
        // or a short write fails the save.
        if (!EnoughDiskSpace(Target, int64_t(N) + FIOBufferSize + 10240) || WaveWriteData(Temp, Buffer, N) != N) {
          Failed = true;
          break;
        }
        Copied += N;
        // Handles waiting window messages, so the program keeps responding during a long copy.
        Application->ProcessMessages();
        DoProgress(Copied, Total, Cancel);
        if (Cancel) break;
      }
      if (!Failed && !Cancel) {
        // The source is closed before the new file is finished, because the target may be the very
        // file being read.
        CloseFile();
        Saved = WaveFinishFile(Temp) == WAVEERR_NOERROR;
      }
    }
  } catch (...) {
    CleanUp();
    throw;
  }
  CleanUp();
  if (!Saved) Error(Cancel ? kSaveAborted : kUnableToSave);
}

void TMMWave::ReadDataProp(TStream* Stream) { LoadFromStream(Stream); }
void TMMWave::WriteDataProp(TStream* Stream) { SaveToStream(Stream); }

// Loads the image in full and opens it before the old wave is cleared, so unreadable data leaves
// the old wave in place. The stream remains the caller's.
void TMMWave::LoadFromStream(TStream* Stream) {
  if (!FMemoryWave || !Stream) return;
  TMemoryStream* Image = new TMemoryStream;
  TWaveFileBlock* Block = nullptr;
  try {
    {
      THourGlass Cursor(Stream->Size() > 500000);
      Image->CopyFrom(Stream, 0);
    }
    // WaveOpenMemory takes a 32-bit length, so larger images are refused, as are empty ones.
    if (Image->Size() <= 0 || Image->Size() > INT32_MAX ||
        WaveOpenMemory(Block, Image->Memory(), int32_t(Image->Size())) != WAVEERR_NOERROR)
      Error(kErrorReading);
    Clear();
    FMemoryImage = Image;
    TakeBlock(Block);
    FPosition = 0;
    BuildPlayList();
  } catch (...) {
    if (Block) WaveCloseFile(Block);
    // Once stored in FMemoryImage the image belongs to the wave; before that it must be freed
    // here.
    if (FMemoryImage != Image) delete Image;
    throw;
  }
  Changed();
}

void TMMWave::SaveToStream(TStream* Stream) {
  if (!FMemoryWave || !FMemoryImage || FMemoryImage->Size() == 0 || !Stream) return;
  THourGlass Cursor(true);
  Stream->WriteBuffer(FMemoryImage->Memory(), int32_t(FMemoryImage->Size()));
}

// Copies another wave's source, play range and settings. A null source empties this wave and drops
// its cut list; a source of another class is left to the inherited method.
void TMMWave::Assign(TPersistent* Source) {
  auto* W = dynamic_cast<TMMWave*>(Source);
  if (Source && !W) {
    inherited::Assign(Source);
    return;
  }
  if (!W) {
    FreeWave();
    SetCutList(nullptr);
    return;
  }
  if (W == this) return;
  ++FUpdateLock;
  try {
    Clear();
    // Clear sends no notice itself, so the change is marked here; one Changed follows when the
    // lock is released, even if the source was empty.
    FChangePending = true;
    FFileMustExist = W->FFileMustExist;
    if (FMemoryWave) {
      if (W->FMemoryWave && W->FMemoryImage && W->FMemoryImage->Size() > 0) {
        W->FMemoryImage->SetPosition(0);
        LoadFromStream(W->FMemoryImage);
      } else if (!W->FFileName.empty()) {
        SetFileName(W->FFileName);
      }
    } else {
      if (W->FMemoryWave) inherited::Assign(Source);
      if (!W->FFileName.empty())
        SetFileName(W->FFileName);
      else if (W->FWaveBlock)
        CreateFromFormat(W->GetPWaveFormat());
    }
    FTimeFormat = W->FTimeFormat;
    if (FWaveBlock) {
      // Limited by the samples really loaded here, which may be fewer than the source knew of.
      FPlayStart = LimitLong(W->FPlayStart, 0, int32_t(FWaveBlock->Samples));
      FPlayEnd = LimitLong(W->FPlayEnd, FPlayStart, int32_t(FWaveBlock->Samples));
      FPosition = W->FPosition;
    }
    FIOBufferSize = W->FIOBufferSize;
    // Comes last because it rebuilds the play list from the range just set. The cut list is shared
    // with the source, not copied.
    SetCutList(W->FUserCutList);
  } catch (...) {
    // The lock must be released on failure too, or later changes would never be reported.
    --FUpdateLock;
    throw;
  }
  --FUpdateLock;
  if (FChangePending) Changed();
}

void TMMWave::SetIgnoreFades(bool Value) {
  if (Value == FIgnoreFades) return;
  if (FFileOpen) throw EMMWaveError("Change to property while file was open");
  FIgnoreFades = Value;
}

void TMMWave::SetFileMustExist(bool Value) {
  if (!FMemoryWave) FFileMustExist = Value;
}

void TMMWave::SetIOBufferSize(int32_t Value) {
  // Smaller buffers are raised to 8192 bytes. An open file gets the new size at once, a closed one
  // when it is next opened.
  FIOBufferSize = std::max(Value, 8192);
  if (FFileOpen && WaveSetIOBuffer(FWaveBlock, FIOBufferSize) != WAVEERR_NOERROR) Error(kIOBuffer);
}

void TMMWave::SetTimeFormat(TMMTimeFormats Value) {
  if (Value == FTimeFormat) return;
  FTimeFormat = Value;
  BuildPlayList();
}

// Published property: the programs do not use it.
int32_t TMMWave::GetBitLength() { return GetPWaveFormat() ? GetPWaveFormat()->wBitsPerSample : 0; }

TMMMode TMMWave::GetMode() {
  const WAVEFORMATEX* F = GetPWaveFormat();
  if (!F || F->nChannels < 2) return mMono;
  return F->nChannels == 2 ? mStereo : mMultiChannel;
}

int32_t TMMWave::GetFormatTag() { return GetPWaveFormat() ? GetPWaveFormat()->wFormatTag : 0; }

// Published property: the programs do not use it.
std::string TMMWave::GetFormatString() {
  const WAVEFORMATEX* F = GetPWaveFormat();
  return F ? WaveFormatTagName(&F->wFormatTag) : std::string("Unknown");
}

// Without a wave the rate is reported as 11025, not 0.
int32_t TMMWave::GetSampleRate() { return GetPWaveFormat() ? int32_t(GetPWaveFormat()->nSamplesPerSec) : 11025; }
int32_t TMMWave::GetFileSize() { return FWaveBlock ? int32_t(FWaveBlock->FileLength) : 0; }
int32_t TMMWave::GetDataSize() { return FWaveBlock ? SamplesToFormat(int32_t(FWaveBlock->Samples)) : 0; }

// ---------------------------------------------------------------------------------
// TMMCustomWaveFile

TMMCustomWaveFile::TMMCustomWaveFile(TComponent* AOwner) : TMMCustomFile(AOwner) {
  // Made before OwnWave, which registers it with the new wave.
  FObserver = new TMMObserver;
  FObserver->OnNotify = TMMObserverNotifyEvent(this, &TMMCustomWaveFile::WaveNotify);
  OwnWave(new TMMWave);
}

TMMCustomWaveFile::~TMMCustomWaveFile() {
  // An open file is finished while the wave still exists. The observer is freed last, since
  // OwnWave has to remove it from the wave first.
  Closed();
  if (FWave) FWave->OnChange.Clear();
  OwnWave(nullptr);
  FreeAndNil(FObserver);
}

bool TMMCustomWaveFile::CanOpenFile(const std::string& Name, TMMDecodeHookProc, void*, uint8_t) {
  if (!AudioFileExtensionMatches(Name, GetExtensions())) return false;
  return WaveFileIsValid(Name.c_str(), WAVE_SRC_FILE);
}

bool TMMCustomWaveFile::GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool, TMMDecodeHookProc, void*,
                                    uint8_t) {
  TWaveFileBlock* Block = nullptr;
  if (Name.empty() || WaveOpenFile(Block, Name.c_str(), kWave, WAVE_SRC_FILE) != WAVEERR_NOERROR) return false;
  Info = TVIRurerFileInfo{};
  Info.FileType = ftWave;
  // The unsigned sample count is capped before it becomes a signed one; the length is in
  // milliseconds.
  Info.Length = WaveSamplesToMs(&Block->Format, int32_t(std::min<uint32_t>(Block->Samples, INT32_MAX)));
  Info.Tag.Title = ExtractFileName(Name);
  WaveCloseFile(Block);
  return true;
}

std::string TMMCustomWaveFile::GetFilter() { return LoadLibStr(4); }

int32_t TMMCustomWaveFile::GetBlockSize() { return FPWaveFormat ? FPWaveFormat->nBlockAlign : 0; }
bool TMMCustomWaveFile::GetEmpty() { return !FWave || FWave->IsEmpty(); }

int32_t TMMCustomWaveFile::GetTime() {
  if (!FPWaveFormat || !FWave) return 0;
  // GetDataSize answers in the wave's time format, so it is turned back into samples before the
  // milliseconds are worked out.
  return WaveSamplesToMs(FPWaveFormat, FWave->FormatToSamples(FWave->GetDataSize()));
}

std::string TMMCustomWaveFile::GetFileName() { return FWave ? FWave->FileName() : std::string(); }

void TMMCustomWaveFile::SetFileName(const std::string& Value) {
  if (FWave) FWave->SetFileName(Value);
}

int32_t TMMCustomWaveFile::GetPosition() { return FWave ? FWave->GetPosition() : 0; }

void TMMCustomWaveFile::SetPosition(int32_t Value) {
  if (FWave) FWave->SetPosition(Value);
}

int32_t TMMCustomWaveFile::GetTimePosition() {
  if (!FWave || !FWave->GetPWaveFormat()) return 0;
  return WaveSamplesToMs(FWave->GetPWaveFormat(), FWave->FormatToSamples(FWave->GetPosition()));
}

void TMMCustomWaveFile::SetTimePosition(int32_t Ms) {
  if (!FWave || !FWave->GetPWaveFormat()) return;
  FWave->SetPosition(FWave->SamplesToFormat(WaveMsToSamples(FWave->GetPWaveFormat(), Ms)));
}

void TMMCustomWaveFile::SetPWaveFormat(const WAVEFORMATEX* Format) {
  inherited::SetPWaveFormat(Format);
  // Silence in 8-bit PCM is the middle value 128, as its samples are unsigned; otherwise it is 0.
  // BufferLoad fills idle buffers with this byte.
  FSilenceByte =
      FPWaveFormat && FPWaveFormat->wFormatTag == WAVE_FORMAT_PCM && FPWaveFormat->wBitsPerSample == 8 ? 128 : 0;
}

// Copies the contents of Value into the wave already owned, and null empties it. OwnWave is the
// one that takes over the object itself.
void TMMCustomWaveFile::SetWave(TMMWave* Value) {
  if (FWave && Value != FWave) FWave->Assign(Value);
}

void TMMCustomWaveFile::OwnWave(TMMWave* Value) {
  if (Value == FWave) return;
  if (FWave) {
    FWave->RemoveObserver(FObserver);
    TMMWave* Old = FWave;
    // Set to null before the old wave is freed, so nothing reaches it through FWave while it goes.
    FWave = nullptr;
    Old->Free();
  }
  FWave = Value;
  if (FWave) FWave->AddObserver(FObserver);
}

void TMMCustomWaveFile::WaveNotify(TObject*, void*) { Changed(); }

// OnChange comes before the new format is passed on, OnChanged after it, even when passing it on
// fails.
void TMMCustomWaveFile::Changed() {
  if (OnChange) OnChange(this);
  try {
    // A wave that has just the name of a file yet to be written has no format; the component then
    // keeps the one it has.
    if (FWave && (FWave->FileMustExist() || FWave->GetPWaveFormat())) SetPWaveFormat(FWave->GetPWaveFormat());
  } catch (...) {
    if (OnChanged) OnChanged(this);
    throw;
  }
  if (OnChanged) OnChanged(this);
}

void TMMCustomWaveFile::DoOpen() { SynchronizeDSPCall(TMMDSPProc(this, &TMMCustomWaveFile::CallOpen), this); }
void TMMCustomWaveFile::DoClose() { SynchronizeDSPCall(TMMDSPProc(this, &TMMCustomWaveFile::CallClose), this); }

// Without an Input the wave is opened for reading, with one it is created or appended to in the
// Input's format. FWaveOpened is set after that has succeeded, so an early return or an exception
// leaves the component unopened, and Started then does nothing to the wave.
void TMMCustomWaveFile::Opened() {
  inherited::Opened();
  if (FWaveOpened || !FWave) return;
  if (!FInput) {
    if (FWave->IsEmpty()) return;
    FWave->OpenFile();
    // Kept so that Started can go back to this place after a stop.
    FStartPosition = FWave->GetPosition();
  } else {
    SetPWaveFormat(FInput->GetPWaveFormat());
    if (!FPWaveFormat || FWave->FileName().empty()) return;
    if (!FOverwriteExisting && !FWave->IsEmpty()) {
      // Appending needs the very same format: other data would corrupt the file.
      if (!WaveFormatEqual(FPWaveFormat, FWave->GetPWaveFormat())) throw EMMWaveError(LoadLibStr(kUnableToOpen));
      FWave->OpenFileToAppend();
    } else {
      FWave->CreateFile(FWave->FileName(), FPWaveFormat);
    }
  }
  FWaveOpened = true;
  DoOpen();
}

void TMMCustomWaveFile::Closed() {
  if (FWaveOpened) {
    Stopped();
    // A recording that received nothing gets four zero bytes, so its data part is not empty. This
    // has to happen before CloseFile.
    if (FInput && FWave && !FWave->FileName().empty() && FPWaveFormat && FWave->GetDataSize() == 0) {
      const char Zero[4] = {};
      FWave->WriteData(Zero, 4);
    }
    if (FWave) FWave->CloseFile();
    FWaveOpened = false;
    DoClose();
  }
  inherited::Closed();
}

void TMMCustomWaveFile::Started() {
  inherited::Started();
  if (!FWaveOpened || FWaveStarted) return;
  FWaveStarted = true;
  if (!FInput) FWave->SetPosition(FStartPosition);
  FWave->PrepareFades(false);
}

void TMMCustomWaveFile::Stopped() {
  if (FWaveOpened && FWaveStarted) {
    FWaveStarted = false;
    if (FWave && FWave->PlayFadeList()) FWave->PlayFadeList()->Clear();
  }
  inherited::Stopped();
}

void TMMCustomWaveFile::Reset() {
  inherited::Reset();
  if (FWaveStarted && FWaveOpened && FWave) FWave->WaveRestarted();
}

// Appends a block from the chain to the file. A full disk or a short write raises nothing: the
// write is given up and the component closes.
void TMMCustomWaveFile::WriteRecorded(PWaveHdr lpWaveHdr) {
  if (!FWaveStarted || !FEnabled || !FWave || FWave->FileName().empty()) return;
  const int32_t Bytes = int32_t(lpWaveHdr->dwBytesRecorded);
  if (Bytes <= 0) return;
  if (!EnoughDiskSpace(FWave->FileName(), int64_t(Bytes) + FWave->IOBufferSize() + 10240) ||
      FWave->WriteData(lpWaveHdr->lpData, Bytes) != Bytes) {
    // Must come before Closed, which would finish the incomplete recording and put it in place of
    // the old file.
    FWave->AbandonFile();
    Closed();
  }
}

void TMMCustomWaveFile::BufferReady(PWaveHdr lpWaveHdr) {
  WriteRecorded(lpWaveHdr);
  inherited::BufferReady(lpWaveHdr);
}

// With an Input the block is fetched from the chain and then recorded; otherwise it is filled from
// the wave. MoreBuffers is left as passed in when the sound has ended.
void TMMCustomWaveFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (FInput) {
    inherited::BufferLoad(lpWaveHdr, MoreBuffers);
    WriteRecorded(lpWaveHdr);
    return;
  }
  if (!FWave || FWave->IsEmpty()) {
    lpWaveHdr->dwBytesRecorded = 0;
    return;
  }
  // A stopped or disabled source delivers full buffers of silence, so the chain keeps running.
  if (!FWaveStarted || !FEnabled) {
    std::memset(lpWaveHdr->lpData, FSilenceByte, lpWaveHdr->dwBufferLength);
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
    return;
  }
  const int32_t N = FWave->ReadPlayData(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBufferLength));
  lpWaveHdr->dwBytesRecorded = DWORD(std::max(N, 0));
  if (lpWaveHdr->dwBytesRecorded == 0) return;
  if (FWave->GetBytesLeft() < 1) {
    if (!lpWaveHdr->LoopRequest) return;
    // A LoopCount of 0 repeats without limit. With LoopCount and LoopsLeft both 2, the first two
    // ends lower LoopsLeft to 1 and 0 and start again; the third makes it -1 and the sound ends.
    if (lpWaveHdr->LoopCount > 0) --lpWaveHdr->LoopsLeft;
    if (lpWaveHdr->LoopCount != 0 && lpWaveHdr->LoopsLeft < 0) return;
    // A loop returns to the start of the play list, not to FStartPosition.
    FWave->SetPosition(0);
    FWave->WaveRestarted();
    if (OnLooping) OnLooping(this);
    MoreBuffers = true;
    lpWaveHdr->Looped = -1;
    return;
  }
  MoreBuffers = true;
}
