// The engine's audio file with its CD door lock, and the sample channel: a title's play
// range decoded into one static driver buffer.
#include <algorithm>
#include <cstring>

#include "MMEngine.h"
#include "core/MMAlloc.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "devices/MMDSound.h"
#include "rtl/TypInfo.h"
#include "wave/MMPCMSup.h"
#include "win/Log.h"
#include "win/Memory.h"
#include "win/Threads.h"
#include "win/Volumes.h"

// What both channels that play files show of the audio file.
MM_IMPLEMENT_CLASS_PUBLISHED(TMMEnhancedAudioFile, P) {
  using F = TMMEnhancedAudioFile;
  P.String("FileName", &F::GetFileName, &F::SetFileName);
  P.Integer("MpegTrailingHeader", &F::MpegTrailingHeader, &F::SetMpegTrailingHeader);
  P.Enum("FileType", &F::GetFileType, &F::SetFileType, {"ftNone", "ftWave", "ftMpeg", "ftWMA", "ftVorbis", "ftCDA"},
         "TVIRurerFileType")
      .Stored(false);
}
MM_IMPLEMENT_CLASS_PUBLISHED(TVIRurerFXChannel, P) {
  using C = TVIRurerFXChannel;
  P.Integer("Volume", &C::Volume, &C::SetVolume).Default(0);
  P.Integer("Panning", &C::Panning, &C::SetPanning).Default(0);
  P.Float("Pitch", &C::Pitch, &C::SetPitch);
  P.Float("Frequency", &C::Frequency, &C::SetFrequency).Stored(false);
  P.Enum("Direction", &C::Direction, &C::SetDirection, {"dirForward", "dirBackward"}, "TMMDirection")
      .Default(dirForward);
  P.Boolean("Muted", &C::Muted, &C::SetMuted).Default(0);
  P.Object("Engine", &C::Engine, &C::SetEngine);
  P.Boolean("Monitor", &C::Monitor, &C::SetMonitor).Default(0);
  P.Boolean("Looping", &C::GetLooping, &C::SetLooping).Default(0);
}
MM_IMPLEMENT_CLASS(TMMHelperFile)

TMMCDDoor* (*EngineCDReaderFactory)() = nullptr;
// Takes effect together with EngineCDKeyPath: SetFileName hands both on once a path has been set,
// and ignores this root until then.
HKEY EngineCDRootKey = HKEY_CURRENT_USER;
std::string EngineCDKeyPath;

// ---------------------------------------------------------------------------------

TMMEnhancedAudioFile::TMMEnhancedAudioFile(TComponent* AOwner) : TMMCustomAudioFile(AOwner) {
  // The factory is optional. Without one FCDReader stays null, and OpenChain then leaves the drive
  // doors alone.
  if (EngineCDReaderFactory) FCDReader.reset(EngineCDReaderFactory());
}

// The chain is closed before the door opens, so nothing is still reading from the drive. The base
// version is named outright, which makes the unlock below independent of the file type.
TMMEnhancedAudioFile::~TMMEnhancedAudioFile() {
  TMMCustomAudioFile::CloseChain();
  UnlockDoor();
}

void TMMEnhancedAudioFile::SetFileName(const std::string& Value) {
  // A CD title reads its drive's settings where the program keeps them; a program that
  // names no place leaves the class's own.
  if (!EngineCDKeyPath.empty()) {
    // Set before the base class takes the name, so the settings' place is already known when the
    // title is looked at.
    CDAFileSettingsRoot = EngineCDRootKey;
    CDAFileSettingsKey = EngineCDKeyPath;
  }
  TMMCustomAudioFile::SetFileName(Value);
}

// Before the base opens the chain, the door of the drive that holds the title is locked, so the
// disc can't be taken out while it is read. ftCDA titles are left out, and a lock already held
// isn't taken twice.
void TMMEnhancedAudioFile::OpenChain(int32_t BufferSize) {
  if (!IsEmpty() && !FFileOpened && GetFileType() != ftCDA && FCDReader && !FCDLocked) {
    try {
      // The drive whose mount point holds the title.
      const char Letter = DriveOfPath(GetFileName());
      const int32_t Index = Letter ? FCDReader->IndexOfDriveLetter(Letter) : -1;
      if (Index >= 0) {
        FCDReader->SetDeviceID(Index);
        FCDReader->LockMedia(true);
        // Set after LockMedia has returned: if it throws, the flag stays false and UnlockDoor has
        // nothing to undo.
        FCDLocked = true;
      }
    } catch (...) {
      // a drive that cannot be locked plays unlocked
    }
  }
  TMMCustomAudioFile::OpenChain(BufferSize);
}

// Can be called any number of times. CloseChain, FreeFile and the destructor all come here, and
// the flag makes the later calls do nothing. It is cleared first, so a drive that throws isn't
// tried again.
void TMMEnhancedAudioFile::UnlockDoor() {
  if (!FCDLocked || !FCDReader) return;
  FCDLocked = false;
  try {
    FCDReader->LockMedia(false);
    FCDReader->DoneReading();
  } catch (...) {
  }
}

void TMMEnhancedAudioFile::CloseChain() {
  if (GetFileType() != ftCDA) UnlockDoor();
  TMMCustomAudioFile::CloseChain();
}

void TMMEnhancedAudioFile::FreeFile() {
  UnlockDoor();
  TMMCustomAudioFile::FreeFile();
}

// ---------------------------------------------------------------------------------
// The helper file.

TMMHelperFile::TMMHelperFile() : TMMEnhancedAudioFile(nullptr) {
  // Slots hold the title as it is.
  SetFadesEnabled(false);
}

void TMMHelperFile::OpenAndStart() {
  OpenChain(65536);
  StartChain();
}

void TMMHelperFile::StopAndClose() {
  StopChain();
  CloseChain();
}

namespace {

// One helper file serves all callers. Its lock has to be held from setting the file name until the
// file is closed, or two loads would move each other's position.
struct THelper {
  TMMCriticalSection Lock;
  std::unique_ptr<TMMHelperFile> File;
};

// The local static is built at the first call, and the language guarantees that this happens once
// even when threads arrive together.
THelper& Helper() {
  static THelper H;
  return H;
}

}  // namespace

// Fills a cue slot with the channel's title from Position on, decoded through the helper file so
// that the channel's own reading place doesn't move. Position counts bytes from the start of the
// channel's range and is changed to the place really reached. A missing argument or an empty
// channel returns false with the slot untouched; a later failure is logged and leaves the slot
// cleared.
bool CueMemLoadFromChannel(TVIRurerFileChannel* Channel, int32_t& Position, TMMCueMemory* Slot) {
  if (!Channel || !Slot || Channel->IsEmpty()) return false;
  THelper& H = Helper();
  TMMSectionLock L(&H.Lock);
  if (!H.File) H.File = std::make_unique<TMMHelperFile>();
  TMMHelperFile& File = *H.File;
  bool Result = false;
  try {
    Channel->HandDecodeHookTo(File);
    File.SetFileName(Channel->GetFileName());
    if (File.IsEmpty()) throw EVIRurerEngineError("Unable to read from file !");
    const WAVEFORMATEX* F = File.PWaveFormat();
    // From bytes in the range to milliseconds in the title and back. At 176400 bytes a second with
    // the range starting at 5000 ms, Position 176400 asks for 6000 ms. If the file settles at 5990
    // ms, Position becomes 990 ms, or 174636 bytes.
    File.SetPosition(WaveBytesToMs(F, Position) + Channel->RangeStart());
    Position = WaveMsToBytes(F, std::max(File.GetPosition() - Channel->RangeStart(), 0));
    File.OpenAndStart();
    CueMemClear(Slot);
    // At least a second: a title just loaded has no play buffers yet. The block comes
    // from the cue memory's own allocator, the one that takes it back when the slot clears.
    const int32_t Size = std::min(std::max(Channel->BufferBytes() + Channel->LoadBytes(), int32_t(F->nAvgBytesPerSec)),
                                  CueMemMaxBlockSize);
    Slot->Data = static_cast<uint8_t*>(CueMemAllocator().AllocKeep(GHND, uint32_t(Size)));
    if (!Slot->Data) throw EOutOfMemory("Unable to allocate Cue-Memory");
    Slot->BlockSize = Size;
    int32_t Got = 0;
    // One read may bring less than asked for, so reading goes on until the block is full, nothing
    // more comes or the file reports its end. A short title leaves DataBytes below BlockSize.
    while (Got < Size) {
      bool More = true;
      const int32_t N = File.ReadData(Slot->Data + Got, Size - Got, More);
      if (N <= 0) break;
      Got += N;
      if (!More) break;
    }
    Slot->DataBytes = Got;
    Slot->StartOffset = 0;
    Slot->LoopLength = 0;
    Slot->Modified = -1;
    Slot->Header = TMMCuePoint{Position, 0, 0, 0};
    Result = true;
  } catch (const Exception& E) {
    LogMessage(std::string("Cue-Memory: ") + E.Message());
    CueMemClear(Slot);
  }
  // Runs after success and failure alike. It has its own try so that trouble while closing doesn't
  // change the result already reached.
  try {
    File.StopAndClose();
    File.SetFileName("");
  } catch (const Exception&) {
  }
  return Result;
}

// ---------------------------------------------------------------------------------

TVIRurerFXChannel::TVIRurerFXChannel(TComponent* AOwner) : TMMEnhancedAudioFile(AOwner) { ChannelCreated(); }

// Close needs the engine and the buffer, which the base destructor knows nothing about, so it has
// to run here.
TVIRurerFXChannel::~TVIRurerFXChannel() {
  EngineChannelDied(this);
  Destroying();
  Close();
  ChannelDestroyed(this);
}

void TVIRurerFXChannel::Notification(TComponent* AComponent, TOperation Operation) {
  TMMEnhancedAudioFile::Notification(AComponent, Operation);
  ChannelNotification(AComponent, Operation);
}

void TVIRurerFXChannel::SetEngine(TVIRurerEngine* Value) { ChannelSetEngine(this, Value); }

void TVIRurerFXChannel::SetMonitor(bool Value) {
  FMonitor = Value && FEngine && FEngine->MonitorEngine();
  if (FEngine && FBuffer) FEngine->SetMonitorAudible(FBuffer, Value);
}

// The old title's buffer goes before the file changes. DoChange runs even for an unchanged name,
// so setting the same name again also resets the range and both trims.
void TVIRurerFXChannel::SetFileName(const std::string& Value) {
  if (Value != GetFileName()) Close();
  TMMEnhancedAudioFile::SetFileName(Value);
  DoChange();
}

void TVIRurerFXChannel::DoChange() {
  Close();
  FRangeStart = 0;
  FRangeLength = -1;
  FTrim1 = FTrim2 = 0;
  if (OnChange) OnChange(this);
}

// The play length is an end point counted from the title's start, not a duration. In a title of
// 10000 ms, a start of 2000 and a length of 3000 give a play length of 5000. A length of 0 or less
// means up to the title's end and is kept as -1. A buffer already loaded keeps its samples until
// the channel is closed and opened again.
void TVIRurerFXChannel::SetRange(int32_t StartMs, int32_t LengthMs) {
  if (StartMs == FRangeStart && LengthMs == FRangeLength) return;
  if (IsEmpty()) {
    FRangeStart = 0;
    FRangeLength = -1;
    return;
  }
  if (LengthMs <= 0) {
    FRangeLength = -1;
    SetPlayLength(FileLength());
  } else {
    FRangeLength = std::min(LengthMs, FileLength());
  }
  FRangeStart = std::clamp(StartMs, 0, std::max(PlayLength(), 0));
  if (FRangeLength > 0) SetPlayLength(std::min(FRangeStart + FRangeLength, FileLength()));
  TMMCustomAudioFile::SetPosition(FRangeStart);
}

// End point less start, so 5000 - 2000 = 3000 ms, capped by the sample limit and not below 0.
int32_t TVIRurerFXChannel::GetRangeTime() {
  return std::max(std::min(PlayLength() - FRangeStart, EngineSettings.SampleLimit), 0);
}

// The two trims together may not exceed the range, and the one being set wins over the other only
// here. With a range of 3000 and an end trim of 1000, a start of 2500 cuts the end trim to 500.
void TVIRurerFXChannel::SetLoopStart(int32_t Ms) {
  if (IsEmpty()) {
    FTrim1 = Ms;
    return;
  }
  FTrim1 = std::clamp(Ms, 0, GetRangeTime());
  FTrim2 = std::clamp(FTrim2, 0, GetRangeTime() - FTrim1);
}

void TVIRurerFXChannel::SetLoopEnd(int32_t Ms) {
  // An empty pad keeps the value as given, as the fade-in does: its file comes later.
  if (IsEmpty()) {
    FTrim2 = Ms;
    return;
  }
  FTrim1 = std::clamp(FTrim1, 0, GetRangeTime());
  // The start trim has priority: with a range of 3000 and a start trim of 2500, an end trim of
  // 1000 becomes 500.
  FTrim2 = std::clamp(Ms, 0, GetRangeTime() - FTrim1);
}

// Creates the driver buffer, decodes the range into it and signs the channel on with the engine. A
// second call returns early because the buffer exists. Without an engine of its own the channel
// borrows the default one, and FDefaultEngine reminds Close to give it back.
void TVIRurerFXChannel::Open() {
  if (!FEngine) {
    FEngine = GetDefaultEngine(Owner());
    FDefaultEngine = true;
  }
  if (!FEngine || IsEmpty() || FBuffer) return;
  FEngine->Open();
  {
    TMMSectionLock L(&FLock);
    if (FRangeLength > 0) SetPlayLength(std::min(FRangeStart + FRangeLength, FileLength()));
    TMMCustomAudioFile::SetPosition(FRangeStart);
    // The buffer holds the whole range: 3000 ms at 176400 bytes a second make 529200 bytes. The
    // minimum of 4 keeps an empty range from asking for a buffer of no size.
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0x1C0E2, DWORD(std::max(MsToBytes(GetRangeTime()), 4)), 0, PWaveFormat()};
    DSCheck(FEngine->CreateBuffer(&Desc, FBuffer, FMonitor));
  }
  LoadSample();
  if (!FBuffer) return;
  // Values set while the channel was closed were merely stored; the setters are called again now
  // that there is a buffer to receive them.
  SetVolumeAndPan(FVolume, FPanning);
  FFrequency = PWaveFormat()->nSamplesPerSec;
  SetPitch(FPitch);
  SetDirection(FDirection);
  FEngine->AddSampleChannel(this);
  FOpened = true;
}

// Decodes the range into the locked buffer on the calling thread, at lowered priority, and fills
// what is left with silence. Open uses it for a new buffer, Play for one whose memory was lost.
void TVIRurerFXChannel::LoadSample() {
  // Play already holds this lock when it calls here, so the section must allow the same thread to
  // enter again.
  TMMSectionLock L(&FLock);
  DSBCAPS Caps{};
  Caps.dwSize = sizeof(Caps);
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  // Locking from offset 0 over the full size can't wrap round, so the data lies in one piece at P1
  // and the second part stays unused.
  if (LayerBGetCaps(FBuffer, &Caps) != 0 || LayerBLock(FBuffer, 0, Caps.dwBufferBytes, &P1, &L1, &P2, &L2, 0) != 0) {
    Close();
    throw EVIRurerEngineError("DirectSoundBuffer Lock failed");
  }
  FLoading = true;
  const HANDLE Thread = GetCurrentThread();
  const int Priority = GetThreadPriority(Thread);
  SetThreadPriority(Thread, THREAD_PRIORITY_BELOW_NORMAL);
  int32_t Total = 0;
  try {
    SetFadeInTime(FTrim1);
    SetFadeOutTime(FTrim2);
    // Counted from the title's start: a range of 3000 starting at 2000 with an end trim of 500
    // begins its fade at 4500 and is silent by 5000.
    SetFadeOutStart(GetRangeTime() + FRangeStart - FTrim2);
    OpenChain(65536);
    StartChain();
    auto* Data = static_cast<char*>(P1);
    bool More = true;
    while (Total < int32_t(L1) && More) {
      const int32_t N = ReadData(Data + Total, std::min<int32_t>(65536, int32_t(L1) - Total), More);
      if (OnDecoding) OnDecoding(this, Data + Total, N);
      if (N <= 0) break;
      Total += N;
      if (OnLoading) OnLoading(this, Total);
    }
  } catch (...) {
    // Everything done so far is undone before the error goes on: thread priority, chain and buffer
    // lock. The unread rest becomes silence, so no stray memory can be heard.
    PcmFillSilence(PWaveFormat(), static_cast<char*>(P1) + Total, int32_t(L1) - Total);
    SetThreadPriority(Thread, Priority);
    StopChain();
    CloseChain();
    LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
    FLoading = false;
    throw;
  }
  PcmFillSilence(PWaveFormat(), static_cast<char*>(P1) + Total, int32_t(L1) - Total);
  SetThreadPriority(Thread, Priority);
  StopChain();
  CloseChain();
  // Has to come before the unlock, since P1 is valid only while the buffer is locked.
  FEngine->WriteMonitorCopy(FBuffer, 0, L1, P1);
  LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
  FLoading = false;
}

// Stops and frees the buffer, then returns a borrowed engine. Unlike Stop, it doesn't report the
// end of play.
void TVIRurerFXChannel::Close() {
  if (FEngine && FBuffer) {
    if (FPlaying) {
      TMMSectionLock L(&FLock);
      FEngine->SampleStopped();
      FPlaying = false;
      FEngine->StopBuffer(FBuffer);
    }
    FEngine->RemoveSampleChannel(this);
    TMMSectionLock L(&FLock);
    FEngine->FreeBuffer(FBuffer);
  }
  FOpened = false;
  // Outside the buffer test, because Open may have borrowed the engine and then found no title to
  // load.
  if (FDefaultEngine) {
    TVIRurerEngine* E = FEngine;
    FEngine = nullptr;
    FDefaultEngine = false;
    ReleaseDefaultEngine(E);
  }
}

// Opens the channel if needed. On a channel already playing it jumps back to the beginning instead
// of starting a second time.
void TVIRurerFXChannel::Play() {
  Open();
  if (!FEngine || !FEngine->GetOpened() || !FBuffer) return;
  TMMSectionLock L(&FLock);
  DWORD Status = 0;
  if (LayerBGetStatus(FBuffer, &Status) == 0 && (Status & DSBSTATUS_BUFFERLOST)) {
    if (LayerBRestore(FBuffer) != 0) throw EVIRurerEngineError("DirectSoundBuffer restore failed");
    // Restoring brings back the memory but not its contents, so the range is decoded again.
    LoadSample();
  }
  if (!FPlaying) {
    FEngine->Start();
    // Counted by the engine; Stop and Close each answer it with SampleStopped, guarded by FPlaying
    // so that it happens once per start.
    FEngine->SampleStarted();
    FPlaying = true;
    DSCheck(FEngine->PlayBuffer(FBuffer, 0, 0, FLooping ? DSBPLAY_LOOPING : 0));
  } else {
    SetChannelPosition(0);
  }
}

void TVIRurerFXChannel::Stop() {
  if (!FPlaying) return;
  {
    TMMSectionLock L(&FLock);
    FEngine->SampleStopped();
    FPlaying = false;
    FEngine->StopBuffer(FBuffer);
    FEngine->SetBufferPosition(FBuffer, 0);
  }
  // OnPlayEnd is meant for the main thread. From another thread a message goes to the engine's
  // window instead, and EngineMessage raises the event when it arrives.
  if (GetCurrentThreadId() == MainThreadID)
    DoPlayEnd();
  else
    EnginePostToChannel(FEngine->Window(), MM_ENGINE_PLAYEND, this);
}

void TVIRurerFXChannel::DoPlayEnd() {
  if (OnPlayEnd) OnPlayEnd(this);
}

void TVIRurerFXChannel::EngineMessage(UINT Msg) {
  if (Msg == MM_ENGINE_PLAYEND) DoPlayEnd();
}

// Notices a sample that has run out by itself: the driver no longer reports it as playing while
// FPlaying is still set. A looping buffer keeps its playing state and so goes on until it is
// stopped.
void TVIRurerFXChannel::EngineTick() {
  if (!FPlaying || !FBuffer) return;
  DWORD Status = 0;
  if (LayerBGetStatus(FBuffer, &Status) == 0 && !(Status & DSBSTATUS_PLAYING)) Stop();
}

// Counted from the start of the buffer, which is the range's start: with a range from 2000 ms, 500
// here is 2500 ms in the title.
void TVIRurerFXChannel::SetChannelPosition(int32_t Ms) {
  TMMSectionLock L(&FLock);
  if (FEngine && FBuffer) FEngine->SetBufferPosition(FBuffer, DWORD(MsToBytes(Ms)));
}

int32_t TVIRurerFXChannel::GetChannelPosition() {
  TMMSectionLock L(&FLock);
  if (!FBuffer) return 0;
  DWORD Play = 0, Write = 0;
  LayerBGetPosition(FBuffer, &Play, &Write);
  return WaveBytesToMs(PWaveFormat(), int32_t(Play));
}

void TVIRurerFXChannel::GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight, int32_t& OutLeft,
                                  int32_t& Peak) {
  int32_t V[6] = {0, 0, 0, 0, 0, 0};
  if (FPlaying && !FMuted) ChannelBufferLevels(FEngine, FLock, FBuffer, PWaveFormat(), FVolume, FPanning, false, V);
  SplitChannelLevels(V, Left, Right, OutPeak, OutRight, OutLeft, Peak);
}

void TVIRurerFXChannel::SetVolumeAndPan(int32_t Volume, int32_t Pan) {
  SendVolumeAndPan({FBuffer}, Volume, Pan, FMuted);
}

// The channel's and the engine's pitch are percentages that add up. At 44100 Hz, 10 with an engine
// pitch of 0 gives 48510 Hz; -100 would give 0 and is raised to 1, and 800 is held at eight times
// the rate, 352800.
void TVIRurerFXChannel::SetPitch(double Value) {
  FPitch = std::clamp(Value, -100.0, 800.0);
  if (!FEngine || !FBuffer) return;
  const double Rate = PWaveFormat()->nSamplesPerSec;
  FFrequency = std::clamp(Rate * (FPitch + FEngine->Pitch() + 100) * 0.01, 1.0, 8 * Rate);
  FEngine->SetBufferFrequency(FBuffer, DWORD(FFrequency));
}

void TVIRurerFXChannel::SetFrequency(double Value) {
  FFrequency = std::clamp(Value, 1.0, 800000.0);
  if (!FEngine || !FBuffer) return;
  // The reverse of the percentage: 22050 Hz for a 44100 Hz title is a pitch of -50.
  FPitch = FFrequency * 100 / PWaveFormat()->nSamplesPerSec - 100;
  FEngine->SetBufferFrequency(FBuffer, DWORD(FFrequency));
}

void TVIRurerFXChannel::SetDirection(TMMDirection Value) {
  FDirection = Value;
  // The drivers take 1 for forward and a value <= 0 for backward.
  if (FEngine && FBuffer) FEngine->SetBufferDirection(FBuffer, Value == dirBackward ? -1 : 1);
}

void TVIRurerFXChannel::SetLooping(bool Value) {
  FLooping = Value;
  // Playing a buffer that already plays gives it the new loop flag, and DirectSound lets it run on
  // from where it is.
  if (FPlaying && FBuffer) FEngine->PlayBuffer(FBuffer, 0, 0, Value ? DSBPLAY_LOOPING : 0);
}

// While playing, the driver's state is the answer; otherwise it is the stored wish. If the status
// can't be read, Status stays 0 and the result is false.
bool TVIRurerFXChannel::GetLooping() {
  if (!FPlaying || !FBuffer) return FLooping;
  DWORD Status = 0;
  LayerBGetStatus(FBuffer, &Status);
  return Status & DSBSTATUS_LOOPING;
}
