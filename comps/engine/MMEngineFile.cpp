// The file channel: loading ahead, the write routine of the play thread, starts, stops,
// positions and seeks, and the deck's pitch, tempo, volume and glides.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "dsp/MMAGC.h"
#include "core/MMAlloc.h"
#include "dsp/MMBPM.h"
#include "devices/MMDSound.h"
#include "dsp/MMEQ.h"
#include "MMEngine.h"
#include "wave/MMPCMSup.h"
#include "dsp/MMTempo.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "vcl/ExtCtrls.h"
#include "win/Clock.h"
#include "win/Log.h"
#include "win/Memory.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS(TVIRurerFileChannel)

// Seek (auto), load (manual), play (auto), wake/close (manual), load done, play done
// (manual: set once at the thread's end, and waited for again by the destructor when a
// first wait gave up).
struct TMMFileBlock : TMMThreadBlock {
  static constexpr bool Kinds[6] = {false, true, false, true, true, true};
  TMMFileBlock() : TMMThreadBlock(6, Kinds) {}
  HANDLE Seek() const { return Events[0]; }
  HANDLE Load() const { return Events[1]; }
  HANDLE PlayEvent() const { return Events[2]; }
  HANDLE Wake() const { return Events[3]; }
  HANDLE LoadDone() const { return Events[4]; }
  HANDLE PlayDone() const { return Events[5]; }
  // What the multimedia timers read: the channel plays normally, or in seek mode.
  std::atomic<bool> Writing{false};
  std::atomic<bool> Seeking{false};
};

class TMMFileLoadThread : public TMMThreadEx {
 public:
  TMMFileLoadThread(TVIRurerFileChannel* Channel, std::shared_ptr<TMMFileBlock> Block)
      : TMMThreadEx(true), FChannel(Channel), FBlock(std::move(Block)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    SetPriorityIndex(TThreadPriority(std::clamp(EngineSettings.LoadPriority, 0, 6)));
    const HANDLE Handles[2] = {FBlock->Wake(), FBlock->Load()};
    for (;;) {
      const DWORD R = WaitForMultipleObjects(2, Handles, FALSE, INFINITE);
      if (FBlock->Closing.load()) break;
      if (R == WAIT_OBJECT_0) {
        // A wake-up meant for the play thread; let it reset the event.
        Sleep(1);
      } else if (R == WAIT_OBJECT_0 + 1) {
        try {
          FChannel->LoadRound(*FBlock);
        } catch (const Exception& E) {
          LogMessage(std::string("Load thread: ") + E.Message());
          FChannel->FReadError = true;
          FChannel->EndLoadRound();
          break;
        }
      } else {
        break;
      }
    }
    SetEvent(FBlock->LoadDone());
  }

 private:
  TVIRurerFileChannel* FChannel;
  std::shared_ptr<TMMFileBlock> FBlock;
};

class TMMFileNotiyThread : public TMMThreadEx {
 public:
  TMMFileNotiyThread(TVIRurerFileChannel* Channel, std::shared_ptr<TMMFileBlock> Block)
      : TMMThreadEx(true), FChannel(Channel), FBlock(std::move(Block)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    SetPriorityIndex(TThreadPriority(std::clamp(EngineSettings.PlayPriority, 0, 6)));
    const HANDLE Handles[3] = {FBlock->Wake(), FBlock->Seek(), FBlock->PlayEvent()};
    for (;;) {
      const bool Gliding = !FBlock->Closing.load() && (FChannel->PitchTicks() > 0 || FChannel->FadeTicks() > 0);
      const DWORD R = WaitForMultipleObjects(3, Handles, FALSE, Gliding ? 25 : INFINITE);
      if (FBlock->Closing.load()) break;
      try {
        if (R == WAIT_TIMEOUT) {
          FChannel->GlideStep();
        } else if (R == WAIT_OBJECT_0) {
          ResetEvent(FBlock->Wake());
        } else if (R == WAIT_OBJECT_0 + 1) {
          FChannel->SeekStep();
        } else if (R == WAIT_OBJECT_0 + 2) {
          FChannel->WriteBuffer(false);
        } else {
          break;
        }
      } catch (const Exception& E) {
        LogMessage(std::string("Play thread: ") + E.Message());
      }
    }
    SetEvent(FBlock->PlayDone());
  }

 private:
  TVIRurerFileChannel* FChannel;
  std::shared_ptr<TMMFileBlock> FBlock;
};

namespace {

void FilePlayTimer(UINT, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR) {
  auto* Block = reinterpret_cast<TMMFileBlock*>(User);
  if (Block->Writing.load()) SetEvent(Block->PlayEvent());
}

void FileSeekTimer(UINT, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR) {
  auto* Block = reinterpret_cast<TMMFileBlock*>(User);
  if (Block->Seeking.load()) SetEvent(Block->Seek());
}

// A seek step moves the target by this many bytes times the speed.
constexpr int32_t SeekStepBytes = 1152;
// The hand-over from the cue block to the file searches the block's last bytes in this
// many bytes decoded from the file.
constexpr int32_t HandOverWindow = 16384;
constexpr int32_t HandOverTail = 512;

int32_t RoundUpTo(int32_t Value, int32_t Step) { return Step > 0 ? (Value + Step - 1) / Step * Step : Value; }

}  // namespace

// ---------------------------------------------------------------------------------

TVIRurerFileChannel::TVIRurerFileChannel(TComponent* AOwner) : TMMEnhancedAudioFile(AOwner) {
  ChannelCreated();
  FAllocator = new TMMAllocator();
  FSeekTimer = new TTimer(nullptr);
  FSeekTimer->SetEnabled(false);
  FSeekTimer->SetInterval(1000);
  FSeekTimer->SetOnTimer(TNotifyEvent(this, &TVIRurerFileChannel::SeekModeTimer));
  // The deck fades on its own (FadeTo); the file's envelope stays off.
  SetFadesEnabled(false);
}

TVIRurerFileChannel::~TVIRurerFileChannel() {
  EngineChannelDied(this);
  Destroying();
  Release();
  for (const auto& Block : FLateBlocks) {
    while (WaitForSingleObject(Block->LoadDone(), 5000) != WAIT_OBJECT_0)
      LogMessage("File channel: waiting for its load thread before it is freed");
    while (WaitForSingleObject(Block->PlayDone(), 5000) != WAIT_OBJECT_0)
      LogMessage("File channel: waiting for its play thread before it is freed");
  }
  ChannelDestroyed(this);
  if (FEqualizer) FEqualizer->RemoveFreeNotification(this);
  if (FAGC) FAGC->RemoveFreeNotification(this);
  delete FSeekTimer;
  delete FAllocator;
}

void TVIRurerFileChannel::Notification(TComponent* AComponent, TOperation Operation) {
  TMMEnhancedAudioFile::Notification(AComponent, Operation);
  ChannelNotification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FEqualizer) FEqualizer = nullptr;
  if (AComponent == FAGC) FAGC = nullptr;
}

void TVIRurerFileChannel::SetEngine(TVIRurerEngine* Value) { ChannelSetEngine(this, Value); }

void TVIRurerFileChannel::SetEqualizer(TMMEqualizer* Value) {
  if (FEqualizer) FEqualizer->RemoveFreeNotification(this);
  FEqualizer = Value;
  if (Value) Value->FreeNotification(this);
}

void TVIRurerFileChannel::SetAGC(TMMAGC* Value) {
  if (FAGC) FAGC->RemoveFreeNotification(this);
  FAGC = Value;
  if (Value) Value->FreeNotification(this);
}

void TVIRurerFileChannel::SetMonitor(bool Value) {
  TMMSectionLock L(&FPlayLock);
  FMonitor = Value && FEngine && FEngine->MonitorEngine();
  if (FEngine && FBuffer) FEngine->SetMonitorAudible(FBuffer, Value);
  if (FEngine && FSeekBuffer) FEngine->SetMonitorAudible(FSeekBuffer, Value);
}

void TVIRurerFileChannel::SetPreAmp(int32_t Value) { FPreAmp = std::clamp(Value, 0, 32768); }

void TVIRurerFileChannel::SetLooping(bool Value) {
  FLooping = Value;
  FLoopsLeft = FLoopCount;
}

void TVIRurerFileChannel::SetLoopCount(int32_t Value) {
  FLoopCount = std::max(Value, 0);
  FLoopsLeft = FLoopCount;
}

void TVIRurerFileChannel::SetFileName(const std::string& Value) {
  if (Value != GetFileName()) Release();
  // A close left to a load thread that Release gave up on is still that thread's: the file
  // is not changed under it.
  if (!AwaitChainClose()) throw EVIRurerEngineError("The last load round has not ended; the file stays");
  TMMEnhancedAudioFile::SetFileName(Value);
  DoChange();
}

void TVIRurerFileChannel::DoChange() {
  Release();
  FRangeStart = 0;
  FRangeEnd = -1;
  FPositionBase = 0;
  if (OnChange) OnChange(this);
}

bool TVIRurerFileChannel::OnMainThread() const { return GetCurrentThreadId() == MainThreadID; }

void TVIRurerFileChannel::Post(UINT Msg) {
  if (FEngine) EnginePostToChannel(FEngine->Window(), Msg, this);
}

// ---------------------------------------------------------------------------------
// Opening and releasing.

void TVIRurerFileChannel::Open() {
  if (!FEngine) {
    FEngine = GetDefaultEngine(Owner());
    FDefaultEngine = true;
  }
  if (!FEngine || IsEmpty() || FBuffer) return;
  FEngine->Open();
  const WAVEFORMATEX* F = PWaveFormat();
  const int32_t L = std::max(EngineSettings.BufferLength, 125);
  if (L != FLastLength) {
    FAllocator->FreeUnused();
    FLastLength = L;
  }
  FBlocks = std::max(L * 8 / 1000, 1);
  const int32_t Align = std::max<int32_t>(F->nBlockAlign, 1);
  int32_t Block = int32_t(int64_t(F->nSamplesPerSec) * L * Align / 1000 / FBlocks);
  if (FEqualizer)
    Block = RoundUpTo(Block, F->nChannels * FEqualizer->FFTLength() * 2);
  else
    Block = RoundUpTo(Block, Align);
  FWriteBlock = Block;
  FBufferBytes = Block * FBlocks;
  FLoadIndex = 0;
  for (auto& D : FLoad) D = TLoadBuffer{};
  FLoadBytes = int32_t(int64_t(F->nSamplesPerSec) * EngineSettings.LoadAhead * Align / 5);
  FLoadBytes = std::max(FLoadBytes / FWriteBlock, 1) * FWriteBlock;
  for (auto& D : FLoad) {
    D.Data = static_cast<char*>(FAllocator->AllocKeep(0, uint32_t(FLoadBytes)));
    if (!D.Data) throw EOutOfMemory("Out of memory");
    D.Capacity = FLoadBytes;
  }
  FDecodeChunk = GetFileType() == ftMpeg ? 65536 : FLoadBytes;
  FDecodeBlock = std::max(GetBlockSize(), Align);
  if (FUseSeek) {
    FSnippetBytes = std::max(WaveMsToBytes(F, 160) / FDecodeBlock, 1) * FDecodeBlock;
    FSnippet.assign(size_t(FSnippetBytes) * 8, 0);
    FSnippetLoaded = 0;
  }
  // Holds a driver buffer or a snippet (which is longer with a short driver buffer).
  FScratch.assign(size_t(std::max(FBufferBytes, FUseSeek ? FSnippetBytes : 0)), 0);
  FBlockScratch.assign(size_t(FWriteBlock), 0);
  FHandOver.reserve(size_t(HandOverWindow));

  FBlock = std::make_shared<TMMFileBlock>();
  auto* Load = TThread::Create<TMMFileLoadThread>(this, FBlock);
  auto* Play = TThread::Create<TMMFileNotiyThread>(this, FBlock);
  FLoadThreadID = Load->ThreadID();
  FPlayThreadID = Play->ThreadID();
  try {
    const auto User = reinterpret_cast<DWORD_PTR>(FBlock.get());
    std::vector<DSBPOSITIONNOTIFY> Points(static_cast<size_t>(FBlocks));
    for (int32_t K = 0; K < FBlocks; ++K) Points[size_t(K)] = {DWORD((K + 1) * FWriteBlock), FBlock->PlayEvent()};
    Points.back().dwOffset -= 1;
    FEngine->CreateNotifiedBuffer(0x1C1E0, FBufferBytes, F, FMonitor, Points, WaveBytesToMs(F, FWriteBlock / 2),
                                  FilePlayTimer, User, FBuffer, FNotify, FTimerID);
    if (EngineSettings.UseCueMem && FUseCueMem) {
      FCueSize = std::min(FBufferBytes + FLoadBytes, CueMemMaxBlockSize);
      FCue = static_cast<char*>(FAllocator->AllocKeep(0, uint32_t(FCueSize)));
      if (!FCue) throw EOutOfMemory("Unable to allocate Cue-Memory");
    }
    FCueBytes = 0;
    FCueRecord = CueMemNoCuePoint();
    FCueTake = -1;
    FLoopLength = FLoopPending = FLoopPos = 0;
    FLoopActive = false;
    FPreload = true;
    if (FUseSeek)
      FEngine->CreateNotifiedBuffer(0x8001C1E0, FSnippetBytes, F, FMonitor,
                                    {DSBPOSITIONNOTIFY{DWORD(std::max(FSnippetBytes - 2048, 0)), FBlock->Seek()}},
                                    WaveBytesToMs(F, FSnippetBytes), FileSeekTimer, User, FSeekBuffer, FSeekNotify,
                                    FSeekTimerID);
    if (EngineSettings.UseTempo && FUseTempo) {
      FTempoState = TempoCreate(F);
      if (FTempoState) {
        FStretchSize = TempoMaxOutputSize(FTempoState, FBufferBytes);
        FStretch = static_cast<char*>(FAllocator->AllocKeep(0, uint32_t(FStretchSize)));
      }
    }
    if (EngineSettings.UseBPM && FUseBPM) {
      FBPM = new TMMBPM(int32_t(F->nSamplesPerSec));
      FBPM->SetBPMRange(FBPMRange);
    }
  } catch (...) {
    FBlock->Closing = true;
    SetEvent(FBlock->Wake());
    Load->Resume();
    Play->Resume();
    Release();
    throw;
  }
  FRecord = TMMCuePoint{0, 0, 0, 0};
  FFrequency = F->nSamplesPerSec;
  FPitch = 0;
  SetVolumeAndPan(FVolume, FPanning);
  SetPitch(0);
  SetTempo(FTempo);
  // Drop-outs are handled unless the device is emulated under a driver that reports it.
  const std::string Short = FEngine->GetDriver()->DriverShort();
  FDropOuts = !FEngine->GetCaps()->EmulDriver() || (Short != "DS" && Short != "KERNEL");
  FEngine->AddFileChannel(this);
  Load->Resume();
  Play->Resume();
}

void TVIRurerFileChannel::Release() {
  if (FEngine && (FBuffer || FBlock)) {
    Stop();
    {
      TMMSectionLock D(&FDataLock);
      FEngine->RemoveFileChannel(this);
      if (FNotify) LayerBFreeNotification(FBuffer, &FNotify);
      if (FTimerID) {
        timeKillEvent(FTimerID);
        timeEndPeriod(1);
        FTimerID = 0;
      }
      if (FSeekNotify) LayerBFreeNotification(FSeekBuffer, &FSeekNotify);
      if (FSeekTimerID) {
        timeKillEvent(FSeekTimerID);
        timeEndPeriod(1);
        FSeekTimerID = 0;
      }
      FEngine->FreeBuffer(FBuffer);
      if (FSeekBuffer) FEngine->FreeBuffer(FSeekBuffer);
    }
    if (std::shared_ptr<TMMFileBlock> Block = FBlock) {
      Block->Closing = true;
      SetEvent(Block->Wake());
      const DWORD Me = GetCurrentThreadId();
      bool Ended = true;
      if (Me != FLoadThreadID) Ended = EngineWaitThreadEnd(Block->LoadDone(), "File channel load") && Ended;
      if (Me != FPlayThreadID) Ended = EngineWaitThreadEnd(Block->PlayDone(), "File channel play") && Ended;
      TMMSectionLock P(&FPlayLock);
      TMMSectionLock D(&FDataLock);
      FBlock.reset();
      // A thread that is still busy works on this channel when it comes back: the
      // channel's memory must outlive it.
      if (!Ended) FLateBlocks.push_back(Block);
    }
    FLoadThreadID = FPlayThreadID = 0;
    TMMSectionLock D(&FDataLock);
    for (auto& B : FLoad) {
      if (B.Data) FAllocator->Free(B.Data);
      B = TLoadBuffer{};
    }
    if (FStretch) FAllocator->Free(FStretch);
    FStretch = nullptr;
    FStretchSize = 0;
    if (FCue) FAllocator->Free(FCue);
    FCue = nullptr;
    FCueSize = FCueBytes = 0;
    FCueTake = -1;
    FCueRecord = CueMemNoCuePoint();
    FLoopLength = FLoopPending = FLoopPos = 0;
    FLoopActive = false;
    FHandOver.clear();
    FHandOverPos = 0;
    TempoFree(FTempoState);
    delete FBPM;
    FBPM = nullptr;
  }
  if (FDefaultEngine) {
    TVIRurerEngine* E = FEngine;
    FEngine = nullptr;
    FDefaultEngine = false;
    ReleaseDefaultEngine(E);
  }
}

// ---------------------------------------------------------------------------------
// Decoding and loading.

int32_t TVIRurerFileChannel::DecodeData(char* Buffer, int32_t Bytes, bool* MoreData) {
  if (MoreData) *MoreData = false;
  if (Bytes <= 0) return 0;
  // What is left of the cue block comes first; then the file, from where the hand-over
  // found the block's end.
  const int32_t Taken = TakeFromCueBlock(Buffer, Bytes);
  if (Taken > 0) {
    bool More = true;
    const int32_t Rest = Taken < Bytes ? DecodeFile(Buffer + Taken, Bytes - Taken, &More) : 0;
    if (MoreData) *MoreData = More || Rest == Bytes - Taken;
    return Taken + Rest;
  }
  return DecodeFile(Buffer, Bytes, MoreData);
}

int32_t TVIRurerFileChannel::DecodeFile(char* Buffer, int32_t Bytes, bool* MoreData) {
  if (MoreData) *MoreData = false;
  if (Bytes <= 0) return 0;
  ++FFileMoves;
  TMMWaveHdr Header{};
  Header.lpData = Buffer;
  Header.dwBufferLength = DWORD(Bytes);
  Header.LoopRequest = FLooping ? -1 : 0;
  Header.LoopCount = FLoopCount;
  Header.LoopsLeft = FLoopsLeft;
  bool More = true;
  try {
    BufferLoad(&Header, More);
  } catch (const Exception&) {
    if (OnMainThread()) throw;
    FReadError = true;
    return 0;
  }
  FLoopsLeft = Header.LoopsLeft;
  const int32_t Got = int32_t(Header.dwBytesRecorded);
  assert(Got <= Bytes);
  if (FBPM && PWaveFormat()->wBitsPerSample == 16 && !FStopping && !FSeekMode && Got > 0) {
    if (PWaveFormat()->nChannels == 2)
      FBPM->AddStereoData(Buffer, Got);
    else
      FBPM->AddMonoData(Buffer, Got);
  }
  // A title that loops hands out nothing at its loop point, and more after it.
  if (MoreData) *MoreData = More && (Got > 0 || FLooping);
  return std::clamp(Got, 0, Bytes);
}

void TVIRurerFileChannel::LoadRound(TMMFileBlock& Block) {
  FLoadBusy = true;
  ResetEvent(Block.Load());
  if (FPreload && !FEndFound && !FStopping && FLoadReady) {
    for (int K = 0; K < 5 && !FStopping && FLoadReady && !Block.Closing; ++K) {
      TLoadBuffer& D = FLoad[K];
      // A loop that plays without loading leaves the buffers as they are.
      if (LoadHeld()) break;
      {
        TMMSectionLock L(&FDataLock);
        const bool FullyRead = D.ReadPos >= D.Loaded && K != FLoadIndex;
        const bool Fresh = D.Loaded == 0;
        if (!(FullyRead || Fresh || D.Refill)) continue;
        D.State = -1;
        if (D.Refill)
          D.Refill = 0;
        else
          D.Loaded = D.ReadPos = 0;
      }
      while (D.Loaded < D.Capacity && !FEndFound && !FStopping && FLoadReady) {
        const int32_t Want = std::min(FDecodeChunk, D.Capacity - D.Loaded);
        bool More = false;
        const int32_t Got = DecodeData(D.Data + D.Loaded, Want, &More);
        {
          TMMSectionLock L(&FDataLock);
          D.Loaded += Got;
        }
        if (K == 0) GrowCueBlock();
        // A looping title ends only when the file says so.
        if (((Got < Want && !FLooping) || !More || FReadError) && !FStopping) {
          FEndFound = true;
          LogMessage("Found End...");
        }
        if (OnLoading) OnLoading(this);
        bool Early;
        {
          TMMSectionLock L(&FDataLock);
          Early = FPlayed < 4 * int64_t(FBufferBytes);
        }
        if (Early && FPlaying && !FPaused && !FSeekMode) SetEvent(Block.PlayEvent());
        if (FEndFound) break;
      }
      {
        TMMSectionLock L(&FDataLock);
        D.State = 0;
        if (K == 0) FCueFill = false;
      }
      if (!FStopping) Sleep(0);
    }
  }
  EndLoadRound();
}

void TVIRurerFileChannel::EndLoadRound() {
  FLoadBusy = false;
  // After the flag: Stop, which sets the close before it looks at the flag, either finds
  // the round ended or leaves the close to this thread.
  int Left = 1;
  if (!FChainClose.compare_exchange_strong(Left, 2)) return;
  try {
    // Under the file's lock: the main thread reads the file's state under it meanwhile.
    TMMSectionLock Guard(FSection);
    StopChain();
    CloseChain();
  } catch (const Exception& E) {
    LogMessage(std::string("Load thread: ") + E.Message());
  }
  FChainClose = 0;
}

int32_t TVIRurerFileChannel::GetData(char* Buffer, int32_t Bytes) {
  if (!FPreload) return DecodeData(Buffer, Bytes);
  int32_t Done = 0;
  const int64_t GiveUp = ClockNow() + int64_t(5000) * 1000000;
  while (Done < Bytes) {
    {
      TMMSectionLock L(&FDataLock);
      TLoadBuffer& D = FLoad[FLoadIndex];
      const int32_t Avail = D.Loaded - D.ReadPos;
      const bool Full = D.Loaded >= D.Capacity && D.State == 0;
      if (Avail >= Bytes - Done || Full || (FEndFound && D.State == 0)) {
        const int32_t N = std::min(Avail, Bytes - Done);
        if (N > 0) {
          std::memcpy(Buffer + Done, D.Data + D.ReadPos, size_t(N));
          D.ReadPos += N;
          Done += N;
        }
        if (D.ReadPos >= D.Loaded && (Full || FEndFound)) {
          if (FEndFound && N == 0 && Done < Bytes) {
            // Nothing more anywhere: the title ends here.
            const TLoadBuffer& Next = FLoad[(FLoadIndex + 1) % 5];
            if (Next.Loaded - Next.ReadPos <= 0) break;
          }
          // Emptied, so that a reader that comes round to it before its refill waits.
          D.Loaded = D.ReadPos = 0;
          FLoadIndex = (FLoadIndex + 1) % 5;
          if (!FEndFound && FBlock) SetEvent(FBlock->Load());
        }
        continue;
      }
    }
    if (FStopping || ClockNow() >= GiveUp) {
      if (!FStopping) FStarved = true;
      break;
    }
    Sleep(1);
  }
  return Done;
}

int32_t TVIRurerFileChannel::ReadOutput(char* Buffer, int32_t Bytes) {
  if (FLoopActive) {
    TMMSectionLock D(&FDataLock);
    const int32_t Done = FLoopActive ? ReadLoop(Buffer, Bytes, FWritten) : 0;
    if (Done > 0) return Done;
    FLoopActive = false;
  }
  if (!FTempoState) return GetData(Buffer, Bytes);
  const int32_t Need = TempoOutputSize(FTempoState, Bytes);
  if (Need > FStretchSize) throw Exception("StretchBuffer to small !!!");
  const int32_t Got = GetData(FStretch, Need);
  return std::min(TempoProcess(FTempoState, FStretch, Buffer, Got), Bytes);
}

int32_t TVIRurerFileChannel::ReadBlock(char* Buffer, int32_t Bytes, bool SkipSilence) {
  int32_t Got = 0;
  int32_t Empty = 0;
  while (Got < Bytes) {
    bool More = false;
    const int32_t N = DecodeData(Buffer + Got, Bytes - Got, &More);
    // A looping title gives nothing once, at its loop point.
    if (N <= 0 && (!More || ++Empty > 1)) break;
    int32_t Keep = N;
    if (SkipSilence && N > 0) {
      int32_t Offset = -1;
      PcmFindLevel(PWaveFormat(), Buffer + Got, N, Offset, EngineSettings.SilenceLevel);
      if (Offset < 0) {
        FPositionBase += N;
        Keep = 0;
      } else {
        FPositionBase += Offset;
        std::memmove(Buffer + Got, Buffer + Got + Offset, size_t(N - Offset));
        Keep = N - Offset;
        SkipSilence = false;
      }
    }
    Got += Keep;
    if (!More || FReadError) break;
  }
  return Got;
}

void TVIRurerFileChannel::ProcessBlock(char* Block, int32_t Bytes) {
  const WAVEFORMATEX* F = PWaveFormat();
  if (!F || F->wBitsPerSample != 16 || Bytes <= 0) return;
  if (FNormalizeGain != 1.0) {
    auto* S = reinterpret_cast<int16_t*>(Block);
    for (int32_t I = 0; I < Bytes / 2; ++I)
      S[I] = int16_t(std::clamp<int64_t>(Round(S[I] * FNormalizeGain), -32768, 32767));
  }
  if (FEqualizer) {
    if (FPreAmp != 16384) PcmApplyGain(F, Block, Bytes, FPreAmp, FPreAmp);
    FEqualizer->ProcessBuffer(Block, Bytes);
  }
  if (FAGC) FAGC->ProcessBuffer(Block, Bytes, false);
}

void TVIRurerFileChannel::OpenProcessors() {
  const WAVEFORMATEX* F = PWaveFormat();
  if (!F || F->wBitsPerSample != 16) return;
  if (FEqualizer) {
    FEqualizer->SetPWaveFormat(F);
    FEqualizer->SetBufferSize(FWriteBlock);
    FEqualizer->OpenFilter();
  }
  if (FAGC) {
    FAGC->SetPWaveFormat(F);
    FAGC->SetBufferSize(FWriteBlock);
    FAGC->OpenHistory(FAllocator);
    FAGC->Start();
  }
}

void TVIRurerFileChannel::CloseProcessors() {
  if (FEqualizer) FEqualizer->CloseFilter();
  if (FAGC) FAGC->CloseHistory(FAllocator);
}

void TVIRurerFileChannel::ResetProcessors() {
  if (FEqualizer) FEqualizer->ResetFilter();
  if (FAGC) FAGC->ResetHistory();
}

bool TVIRurerFileChannel::WriteDriver(TSoundBufferHandle* Buffer, const char* Data, int32_t Bytes) {
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(Buffer, 0, DWORD(Bytes), &P1, &L1, &P2, &L2, 0) != 0) return false;
  {
    // The status reader copies out of the same buffer under the data lock.
    TMMSectionLock D(&FDataLock);
    std::memcpy(P1, Data, std::min<size_t>(L1, size_t(Bytes)));
    if (Buffer == FBuffer) {
      FMarkCount = 0;
      FWritten = L1;
      FWritePos = int32_t(L1) % FBufferBytes;
      FPlayed = FSourcePlayed = 0;
      FLastCursor = 0;
    }
  }
  FEngine->WriteMonitorCopy(Buffer, 0, L1, P1);
  LayerBUnlock(Buffer, P1, L1, P2, L2, -1);
  return true;
}

bool TVIRurerFileChannel::Prefill() {
  const bool Skip = EngineSettings.SkipSilence && FRecord.Position == 0 && FRecord.Offset == 0 && FRangeStart <= 0;
  // Decoded beside the driver buffer, then copied in at once.
  char* Data = FScratch.data();
  const int32_t Bytes = FBufferBytes;
  const int32_t Got = ReadBlock(Data, Bytes, Skip);
  if (Got < Bytes) {
    PcmFillSilence(PWaveFormat(), Data + Got, Bytes - Got);
    TMMSectionLock D(&FDataLock);
    FEndFound = true;
    FFileDone = true;
    FWrittenAtEnd = Got;
    LogMessage("File reading done...");
  }
  ProcessBlock(Data, Bytes);
  if (!WriteDriver(FBuffer, Data, Bytes)) {
    Release();
    throw EVIRurerEngineError("DirectSoundBuffer Lock failed");
  }
  return Got > 0;
}

void TVIRurerFileChannel::StartLoading() {
  FLoadReady = true;
  if (FBlock) SetEvent(FBlock->Load());
}

void TVIRurerFileChannel::ResetLoadBuffers(bool Wait) {
  FLoadReady = false;
  if (FBlock) ResetEvent(FBlock->Load());
  if (Wait && GetCurrentThreadId() != FLoadThreadID) {
    const int64_t Until = ClockNow() + int64_t(2000) * 1000000;
    while (FLoadBusy.load() && ClockNow() < Until) Sleep(1);
  }
  TMMSectionLock D(&FDataLock);
  for (auto& B : FLoad) {
    B.Loaded = B.ReadPos = 0;
    B.State = B.Refill = 0;
  }
  FLoadIndex = 0;
}

// A close that Stop left to the load thread: waited for as long as a running load round
// (which it is), and the late round's loads dropped. False when it is still pending.
bool TVIRurerFileChannel::AwaitChainClose() {
  if (FChainClose.load() == 0) return true;
  const int64_t Until = ClockNow() + int64_t(2000) * 1000000;
  while (FChainClose.load() != 0 && ClockNow() < Until) Sleep(1);
  if (FChainClose.load() != 0) {
    LogMessage("File channel: the last load round has not ended; the file stays closed");
    return false;
  }
  ResetLoadBuffers();
  return true;
}

// Before this thread decodes from the file (a seek, a jump, seek mode): the running load
// round and a close left to the load thread are waited for as a stop and a play wait for
// them. When one of them still runs, the chain stays with the load thread: the deck stops
// without a second wait (the load thread closes the file when its round ends), nothing is
// decoded, and it gives False.
bool TVIRurerFileChannel::AwaitLoadThread() {
  if (FChainClose.load() != 0) return AwaitChainClose();
  ResetLoadBuffers();
  if (!FLoadBusy.load() || GetCurrentThreadId() == FLoadThreadID) return true;
  LogMessage("File channel: the load round outlasted the wait; the deck stops");
  StopDeck(false);
  return false;
}

// ---------------------------------------------------------------------------------
// Starting and stopping.

void TVIRurerFileChannel::PlayFrom(const TMMCuePoint& Record) {
  Open();
  if (!FEngine || !FEngine->GetOpened() || !FBuffer) return;
  if (FChainOpen || !AwaitChainClose()) return;
  FStopping = false;
  FFinished = false;
  FEndFound = false;
  FFileDone = false;
  FReadError = false;
  FStarved = false;
  FLoopsLeft = FLoopCount;
  FPreload = true;
  if (FBPM) FBPM->Reset();
  SeekTo(WaveBytesToMs(PWaveFormat(), Record.Position));
  FPositionBase = int64_t(Record.Position) + Record.Offset;
  FRecord = Record;
  OpenChain(FDecodeChunk);
  StartChain();
  FChainOpen = true;
  OpenProcessors();
  {
    TMMSectionLock D(&FDataLock);
    FCueTake = -1;
    FCueFill = false;
    FHandOver.clear();
    FHandOverPos = 0;
    FLoopActive = false;
    FLoopLength = FLoopPending = FLoopPos = 0;
    FCueRecord = CueMemNoCuePoint();
    FCueBytes = 0;
  }
  if (Record.Position > 0 && Record.Offset > 0) ReadDropping(Record.Offset);
  if (Prefill() && !FReadError) {
    StartLoading();
    CaptureCueBlock();
  }
}

void TVIRurerFileChannel::Preload() {
  if (IsEmpty()) return;
  PlayFrom(TMMCuePoint{MsToBytes(GetFilePos()), 0, 0, 0});
}

void TVIRurerFileChannel::DoPlay(bool WithPosition) {
  Open();
  if (!FEngine || !FEngine->GetOpened() || !FBuffer) return;
  if (FPlaying && !FPaused) {
    if (FSeekMode) LeaveSeekMode();
    return;
  }
  const bool WasPaused = FPaused.load();
  if (!WasPaused) Preload();
  if (!FChainOpen) return;
  FEngine->Start();
  if (!WasPaused) {
    FEngine->ResetBuffer(FBuffer);
    FEngine->SetBufferPosition(FBuffer, 0);
    TMMSectionLock D(&FDataLock);
    FPlayed = FSourcePlayed = 0;
    FLastCursor = 0;
  } else if (WithPosition && !FSeekMode) {
    GetPositionRecord(FRecord);
  }
  if (FPitch <= -100) {
    FFrequency = PWaveFormat()->nSamplesPerSec;
    FPitch = 0;
    SetBothFrequencies(FFrequency);
  }
  FStopping = false;
  FPaused = false;
  SetVolumeAndPan(FVolume, FPanning);
  if (FSeekMode) {
    // Paused in seek mode: the snippet goes on; the file stays with the seek steps.
    DSCheck(FEngine->PlayBuffer(FSeekBuffer, 0, 0, DSBPLAY_LOOPING));
    FPlaying = true;
    FBlock->Seeking = true;
    return;
  }
  DSCheck(FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING));
  FPlaying = true;
  FBlock->Writing = true;
  StartLoading();
}

void TVIRurerFileChannel::Pause() {
  if (!FPlaying || FPaused) return;
  FPaused = true;
  if (FBlock) {
    FBlock->Writing = false;
    FBlock->Seeking = false;
  }
  FEngine->StopBuffer(FBuffer);
  if (FSeekBuffer) FEngine->StopBuffer(FSeekBuffer);
}

void TVIRurerFileChannel::Stop() { StopDeck(true); }

// Without WaitForRound the running load round was waited for already.
void TVIRurerFileChannel::StopDeck(bool WaitForRound) {
  if (!FChainOpen) return;
  bool LeftSeekMode = false;
  {
    TMMSectionLock P(&FPlayLock);
    if (!FChainOpen) return;
    FFinished = true;
    FEndFound = true;
    if (FBlock) {
      FBlock->Writing = false;
      FBlock->Seeking = false;
    }
    if (FBuffer) FEngine->StopBuffer(FBuffer);
    if (FSeekBuffer) FEngine->StopBuffer(FSeekBuffer);
    FPlaying = false;
    FPaused = false;
    FStepping = false;
    FLoopActive = false;
    {
      TMMSectionLock D(&FDataLock);
      FPositionBase = 0;
      FPitchTicks = 0;
      FFadeTicks = 0;
    }
    ResetLoadBuffers(WaitForRound);
    // (The timer belongs to the main thread; elsewhere it finds seek mode off and waits.)
    if (OnMainThread()) FSeekTimer->SetEnabled(false);
    LeftSeekMode = FSeekMode.exchange(false);
    // A load round that outlasted the wait still reads through the chain: the load thread
    // closes it when the round ends.
    bool Left = false;
    if (FLoadBusy.load() && GetCurrentThreadId() != FLoadThreadID) {
      FChainClose = 1;
      int Mine = 1;
      Left = FLoadBusy.load() || !FChainClose.compare_exchange_strong(Mine, 0);
    }
    if (Left) {
      LogMessage("File channel: the load round outlasted the stop; the load thread closes the file");
    } else {
      StopChain();
      CloseChain();
    }
    FChainOpen = false;
    CloseProcessors();
  }
  if (LeftSeekMode && OnSeekMode) OnSeekMode(this);
  if (FReadError || FStarved) {
    FReadError = false;
    FStarved = false;
    if (OnMainThread()) {
      if (OnError)
        DoError();
      else
        MessageBox(nullptr, "Unable to read from file !", "Error", MB_OK | MB_ICONERROR);
    } else {
      Post(MM_ENGINE_ERROR);
    }
  }
  if (OnMainThread())
    DoPlayEnd();
  else
    Post(MM_ENGINE_PLAYEND);
}

void TVIRurerFileChannel::EngineMessage(UINT Msg) {
  if (Msg == MM_ENGINE_PLAYEND) {
    DoPlayEnd();
  } else if (Msg == MM_ENGINE_ERROR) {
    if (OnError)
      DoError();
    else
      MessageBox(nullptr, "Unable to read from file !", "Error", MB_OK | MB_ICONERROR);
  }
}

bool TVIRurerFileChannel::GetPlaying() {
  if (FSeekMode) return FPlaying.load();
  return FChainOpen && !FStopping && FLoadReady && FPlaying;
}

void TVIRurerFileChannel::DoError() {
  if (OnError) OnError(this);
}
void TVIRurerFileChannel::DoPlayEnd() {
  if (OnPlayEnd) OnPlayEnd(this);
}
void TVIRurerFileChannel::DoSeeking() {
  if (OnSeeking) OnSeeking(this);
}
void TVIRurerFileChannel::DoSeekDone() {
  if (OnSeekDone) OnSeekDone(this);
}
void TVIRurerFileChannel::DoDropOut() {
  if (OnDropOut) OnDropOut(this);
}
void TVIRurerFileChannel::DoLoopDone() {
  if (OnLoopDone) OnLoopDone(this);
}
void TVIRurerFileChannel::DoBufferDone(int32_t Offset, char* lpData, int32_t dwLength) {
  if (OnBufferDone) OnBufferDone(this, Offset, lpData, dwLength);
}

// ---------------------------------------------------------------------------------
// The write routine.

void TVIRurerFileChannel::WriteBuffer(bool Refresh) {
  if (!FPlaying || FStopping || FPaused || FSeekMode || FFinished || !FBuffer) return;
  if (Refresh) {
    if (!FPlayLock.TryEnter()) return;
  } else {
    FPlayLock.Enter();
  }
  struct TLeave {
    TMMCriticalSection& S;
    ~TLeave() { S.Leave(); }
  } Leave{FPlayLock};
  if (!FPlaying || FFinished || !FBuffer) return;
  {
    TMMSectionLock D(&FDataLock);
    DWORD Cursor = 0, Write = 0;
    if (LayerBGetPosition(FBuffer, &Cursor, &Write) != 0) return;
    int32_t Played = int32_t(Cursor) >= FLastCursor ? int32_t(Cursor) - FLastCursor
                                                     : FBufferBytes + int32_t(Cursor) - FLastCursor;
    Played = std::min(Played, FBufferBytes);
    FPlayed += Played;
    FSourcePlayed += StretchedBytes(Played);
    FLastCursor = int32_t(Cursor);
  }
  if (!Refresh) GlideStep();
  if (!FPlaying || FFinished) return;
  const int32_t Free = int32_t(std::max<int64_t>(FBufferBytes - (FWritten - FPlayed), 0));
  int32_t ToWrite = std::min(Free / FWriteBlock * FWriteBlock, FBufferBytes / std::max(FLastLength / 1000, 1));
  bool Restart = false;
  if (FWritten - FPlayed < FWriteBlock && !FEndFound && !FFileDone) {
    if (FDropOuts) {
      FEngine->StopBuffer(FBuffer);
      FEngine->SetBufferPosition(FBuffer, 0);
      ResetProcessors();
      TMMSectionLock D(&FDataLock);
      LogMessage(Format("Drop-out: NumToWrite %d Written %d Played %d Queued %d", ToWrite, int32_t(FWritten),
                        int32_t(FPlayed), int32_t(FWritten - FPlayed)));
      const int64_t Marked = MarkedTitle(FWritten);
      if (Marked >= 0)
        FPositionBase = Marked;
      else
        FPositionBase += FSourcePlayed + StretchedBytes(int32_t(std::max<int64_t>(FWritten - FPlayed, 0)));
      FMarkCount = 0;
      FWritePos = 0;
      FPlayed = FWritten = FSourcePlayed = 0;
      FPreload = true;
      FLastCursor = 0;
      ToWrite = FBufferBytes;
      Restart = true;
      ResetEvent(FBlock->PlayEvent());
    }
  }
  if (Restart) DoDropOut();
  bool HasData;
  {
    TMMSectionLock D(&FDataLock);
    const TLoadBuffer& B = FLoad[FLoadIndex];
    HasData = B.Loaded > B.ReadPos;
  }
  if (!FFileDone || HasData) {
    FEngine->NotifyBufferWritten(FBuffer);
    while (ToWrite > 0 && FPlaying) {
      void *P1 = nullptr, *P2 = nullptr;
      DWORD L1 = 0, L2 = 0;
      if (LayerBLock(FBuffer, DWORD(FWritePos), DWORD(FWriteBlock), &P1, &L1, &P2, &L2, 0) != 0) {
        LogMessage("Lock failed");
        break;
      }
      DoBufferDone(FWritePos, static_cast<char*>(P1), int32_t(L1));
      // Decoded (and stretched) beside the driver buffer, then copied in under the data
      // lock: the status reader copies out of the same buffer under it.
      char* Data = FBlockScratch.data();
      const int32_t Got = FFileDone ? 0 : ReadOutput(Data, int32_t(L1));
      TMMSectionLock D(&FDataLock);
      if (Got < int32_t(L1)) {
        if (!FFileDone) {
          FFileDone = true;
          FWrittenAtEnd = FWritten + Got;
          LogMessage("File reading done...");
        }
        PcmFillSilence(PWaveFormat(), Data + Got, int32_t(L1) - Got);
      }
      ProcessBlock(Data, int32_t(L1));
      std::memcpy(P1, Data, L1);
      FEngine->WriteMonitorCopy(FBuffer, DWORD(FWritePos), L1, P1);
      LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
      FWritten += L1;
      FWritePos = (FWritePos + int32_t(L1)) % FBufferBytes;
      ToWrite -= int32_t(L1);
    }
  } else {
    while (ToWrite > 0) {
      void *P1 = nullptr, *P2 = nullptr;
      DWORD L1 = 0, L2 = 0;
      if (LayerBLock(FBuffer, DWORD(FWritePos), DWORD(FWriteBlock), &P1, &L1, &P2, &L2, 0) != 0) {
        FFinished = true;
        StopFromThread();
        return;
      }
      TMMSectionLock D(&FDataLock);
      PcmFillSilence(PWaveFormat(), P1, int32_t(L1));
      FEngine->WriteMonitorCopy(FBuffer, DWORD(FWritePos), L1, P1);
      LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
      FWritten += L1;
      FWritePos = (FWritePos + int32_t(L1)) % FBufferBytes;
      ToWrite -= int32_t(L1);
    }
    if (FPlayed >= FWrittenAtEnd) {
      FFinished = true;
      StopFromThread();
      return;
    }
  }
  if (Restart) FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING);
}

void TVIRurerFileChannel::StopFromThread() { Stop(); }

// ---------------------------------------------------------------------------------
// Positions.

int64_t TVIRurerFileChannel::GetPosition(bool InSeekMode) {
  TMMSectionLock D(&FDataLock);
  if (InSeekMode && FSeekMode) return FSeekPos + WaveMsToBytes(PWaveFormat(), 125);
  if (!FBuffer || !FPlaying || FSeekMode) return FPositionBase;
  DWORD Cursor = 0, Write = 0;
  LayerBGetPosition(FBuffer, &Cursor, &Write);
  int32_t Played = int32_t(Cursor) >= FLastCursor ? int32_t(Cursor) - FLastCursor
                                                   : FBufferBytes + int32_t(Cursor) - FLastCursor;
  Played = std::min(Played, FBufferBytes);
  // Inside or after a loop's turns the marks know the title's place.
  const int64_t Marked = MarkedTitle(FPlayed + Played);
  int64_t Pos = Marked >= 0 ? Marked : StretchedBytes(Played) + FSourcePlayed + FPositionBase;
  const int64_t Range = MsToBytes(GetRangeLength());
  if (Range > 0) Pos %= Range;
  return Pos;
}

int32_t TVIRurerFileChannel::GetPositionTime() {
  const WAVEFORMATEX* F = PWaveFormat();
  if (!F || F->nAvgBytesPerSec == 0) return 0;
  return int32_t(GetPositionBytes() * 1000 / F->nAvgBytesPerSec);
}

int32_t TVIRurerFileChannel::GetStartTime() {
  const WAVEFORMATEX* F = PWaveFormat();
  if (!F || F->nAvgBytesPerSec == 0) return 0;
  return int32_t(FPositionBase * 1000 / F->nAvgBytesPerSec);
}

int32_t TVIRurerFileChannel::GetPlayCursor() {
  if (!FPlaying || FSeekMode || !FBuffer) return -1;
  DWORD Cursor = 0, Write = 0;
  LayerBGetPosition(FBuffer, &Cursor, &Write);
  return int32_t(Cursor);
}

void TVIRurerFileChannel::ApplyRangeToFile() {
  if (FRangeEnd > 0) SetPlayLength(std::min(FRangeEnd, FileLength()));
  else SetPlayLength(FileLength());
  TMMCustomAudioFile::SetPosition(int32_t(WaveBytesToMs(PWaveFormat(), int32_t(FPositionBase))) + FRangeStart);
}

void TVIRurerFileChannel::SetRangeStart(int32_t Ms) {
  if (IsEmpty()) {
    FRangeStart = 0;
    FRangeEnd = -1;
    return;
  }
  if (FBuffer) throw EVIRurerEngineError(LoadLibStr(60));
  FRangeStart = std::clamp(Ms, 0, std::max(PlayLength(), 0));
  ApplyRangeToFile();
}

void TVIRurerFileChannel::SetRangeEnd(int32_t Ms) {
  if (IsEmpty()) {
    FRangeStart = 0;
    FRangeEnd = -1;
    return;
  }
  if (FBuffer) throw EVIRurerEngineError(LoadLibStr(60));
  FRangeEnd = Ms <= 0 ? -1 : std::min(Ms, FileLength());
  ApplyRangeToFile();
  FRangeStart = std::clamp(FRangeStart, 0, std::max(PlayLength(), 0));
}

int32_t TVIRurerFileChannel::GetRangeLength() { return std::max(PlayLength() - FRangeStart, 0); }

void TVIRurerFileChannel::SeekTo(int32_t Ms) {
  ++FFileMoves;
  try {
    TMMCustomAudioFile::SetPosition(Ms + FRangeStart);
  } catch (const Exception&) {
    // the position stays where the file left it
  }
}

int32_t TVIRurerFileChannel::GetFilePos() { return std::max(TMMCustomAudioFile::GetPosition() - FRangeStart, 0); }

void TVIRurerFileChannel::Seek(int32_t Ms) {
  if (!FEngine || IsEmpty()) return;
  TMMSectionLock P(&FPlayLock);
  FStopping = true;
  DoSeeking();
  const bool WasPlaying = FPlaying && !FPaused;
  {
    TMMSectionLock D(&FDataLock);
    FFadeTicks = 0;
  }
  if (WasPlaying) {
    if (FBlock) FBlock->Writing = false;
    FEngine->StopBuffer(FBuffer);
    ResetProcessors();
    if (FBlock) ResetEvent(FBlock->PlayEvent());
  }
  if (!AwaitLoadThread()) {
    FStopping = false;
    DoSeekDone();
    return;
  }
  SeekTo(Ms);
  {
    TMMSectionLock D(&FDataLock);
    FPositionBase = MsToBytes(GetFilePos());
    FPlayed = FSourcePlayed = FWritten = 0;
    FLastCursor = 0;
  }
  FEndFound = false;
  FFileDone = false;
  FFinished = false;
  FPreload = true;
  {
    TMMSectionLock D(&FDataLock);
    FLoopActive = false;
    FLoopLength = FLoopPending = FLoopPos = 0;
    FCueRecord = CueMemNoCuePoint();
    FCueTake = -1;
    FCueFill = false;
    FHandOver.clear();
    FHandOverPos = 0;
  }
  DoSeekDone();
  bool Enter = false;
  if (FBuffer && FChainOpen) {
    FEngine->SetBufferPosition(FBuffer, 0);
    if (FBlock) ResetEvent(FBlock->PlayEvent());
    if (FSeekMode) {
      LoadSeekSnippet(FPositionBase, 0, true, false);
    } else {
      FRecord = TMMCuePoint{int32_t(FPositionBase), 0, 0, 0};
      if (WasPlaying) {
        if (Prefill()) {
          DSCheck(FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING));
          SetVolumeAndPan(FVolume, FPanning);
          FBlock->Writing = true;
          FStopping = false;
          StartLoading();
          CaptureCueBlock();
        }
      } else {
        Enter = true;
      }
    }
  }
  FStopping = false;
  // (The play lock is re-entrant.)
  if (Enter) EnterSeekMode();
}

void TVIRurerFileChannel::JumpToCuePoint(const TMMCuePoint& Record, bool EndLoop) {
  if (!FChainOpen || !FBuffer || !AwaitLoadThread()) return;
  if (EndLoop) this->EndLoop(true);
  bool LeftSeekMode = false;
  {
    TMMSectionLock P(&FPlayLock);
    FStopping = true;
    if (FBlock) {
      FBlock->Writing = false;
      FBlock->Seeking = false;
    }
    FEngine->StopBuffer(FBuffer);
    if (FSeekBuffer) FEngine->StopBuffer(FSeekBuffer);
    FEngine->SetBufferPosition(FBuffer, 0);
    ResetProcessors();
    if (FBPM) FBPM->Hold();
    if (FBlock) ResetEvent(FBlock->PlayEvent());
    FPlaying = false;
    FPaused = false;
    FStepping = false;
    {
      TMMSectionLock D(&FDataLock);
      FLoopActive = false;
    }
    LeftSeekMode = FSeekMode.exchange(false);
    FSeekTimer->SetEnabled(false);
  }
  if (LeftSeekMode && OnSeekMode) OnSeekMode(this);
  TMMSectionLock P(&FPlayLock);
  FPreparePending = true;
  PrepareFromRecord(Record, FBufferBytes,
                    EngineSettings.SkipSilence && Record.Position == 0 && Record.Exact == 0 && FRangeStart <= 0);
  FStopping = false;
  StartLoading();
  CaptureCueBlock();
  if (FBPM) FBPM->Resume(EngineSettings.LoadAhead + 3);
}

void TVIRurerFileChannel::PrepareFromRecord(const TMMCuePoint& Record, int32_t Bytes, bool SkipSilence) {
  if (!FPreparePending) return;
  ResetLoadBuffers();
  if (FBlock) ResetEvent(FBlock->PlayEvent());
  ResetProcessors();
  FEndFound = false;
  FFileDone = false;
  FFinished = false;
  FRecord = Record;
  const WAVEFORMATEX* F = PWaveFormat();
  Bytes = std::min(Bytes, FBufferBytes);
  char* Data = FScratch.data();
  int32_t Got = 0;
  bool Ramp = true;
  bool FromCue;
  int32_t Loop = 0;
  {
    TMMSectionLock D(&FDataLock);
    FHandOver.clear();
    FHandOverPos = 0;
    FromCue = CueBlockHolds(Record);
    if (FromCue && FLoopPending > 0) {
      FLoopLength = FLoopPending;
      FLoopPending = 0;
    }
    Loop = FromCue ? std::max(std::min(FLoopLength, FCueBytes - FCueStart), 0) : 0;
    // Through a loop the block is not handed to the decoder until the loop ends.
    FCueTake = FromCue && Loop == 0 ? FCueStart : -1;
    FCueFill = false;
  }
  if (FromCue) {
    // The block sounds at once; the decoder takes over from it later. It was captured
    // from a prepared buffer, ramp and all.
    FPositionBase = FCueOrigin >= 0 ? FCueOrigin + FCueStart : RecordOrigin(Record) + FCueStart;
    if (Loop > 0) {
      // The loop sounds from the first byte and plays on from where the buffer leaves
      // it; nothing is loaded behind it until it ends.
      TMMSectionLock D(&FDataLock);
      FLoopPos = 0;
      FLoopTitle = FPositionBase;
      FKeepLoading = false;
      FLoopActive = true;
      Got = ReadLoop(Data, Bytes, 0);
    } else {
      Got = ReadBlock(Data, Bytes, false);
    }
    Ramp = false;
  } else {
    PositionFileAt(Record.Position);
    // An exact record starts 125 ms into its decoding, then at its offset.
    int32_t Drop = std::max(Record.Offset, 0);
    if (Record.Exact != 0 && Record.Position > 0) Drop += WaveMsToBytes(F, 125);
    ReadDropping(Drop);
    FPositionBase = int64_t(Record.Position) + Drop;
    const int64_t BaseBefore = FPositionBase;
    Got = ReadBlock(Data, Bytes, SkipSilence);
    Ramp = FPositionBase == BaseBefore;
  }
  if (Got < Bytes) {
    PcmFillSilence(F, Data + Got, Bytes - Got);
    TMMSectionLock D(&FDataLock);
    FEndFound = true;
    FFileDone = true;
    FWrittenAtEnd = Got;
  }
  if (!FromCue) ProcessBlock(Data, Bytes);
  if (Ramp) EngineApplyRamp(F, Data, Bytes, true);
  FPreparePending = false;
  if (!WriteDriver(FBuffer, Data, Bytes)) throw EVIRurerEngineError("DirectSoundBuffer Lock failed");
  if (Loop > 0) {
    // The loop's turns in the buffer, for the position (the buffer's counting starts anew).
    TMMSectionLock D(&FDataLock);
    for (int64_t Out = 0; Out < Bytes; Out += Loop) AddPositionMark(Out, FLoopTitle);
  }
}

void TVIRurerFileChannel::GetPositionRecord(TMMCuePoint& Record) {
  if (!FChainOpen) {
    Record = TMMCuePoint{0, 0, 0, 0};
    return;
  }
  if (FSeekMode) {
    // Rebuilt from the snippet.
    const int32_t Offset = SnippetOffset();
    Record = TMMCuePoint{int32_t(FSnippetPos), Offset, FSnippetLoaded - Offset, Offset > 0 ? -1 : 0};
    return;
  }
  Record = FRecord;
}

// ---------------------------------------------------------------------------------
// Levels and displays.

void TVIRurerFileChannel::GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight,
                                    int32_t& OutLeft, int32_t& Peak) {
  int32_t V[6] = {0, 0, 0, 0, 0, 0};
  if (FPlaying && !FPaused && !FMuted && !FStopping)
    ChannelBufferLevels(FEngine, FDataLock, FSeekMode ? FSeekBuffer : FBuffer, PWaveFormat(), FVolume, FPanning,
                        false, V);
  Left = V[0];
  Right = V[1];
  OutPeak = V[2];
  OutRight = V[3];
  OutLeft = V[4];
  Peak = V[5];
}

void TVIRurerFileChannel::ReadOutputSamples(void* Buffer, int32_t Bytes) {
  std::memset(Buffer, 0, size_t(std::max(Bytes, 0)));
  if (!FPlaying || !FBuffer || Bytes <= 0) return;
  TMMSectionLock D(&FDataLock);
  TSoundBufferHandle* Buffer2 = FSeekMode ? FSeekBuffer : FBuffer;
  const int32_t Size = FSeekMode ? FSnippetBytes : FBufferBytes;
  if (!Buffer2) return;
  DWORD Cursor = 0, Write = 0;
  if (LayerBGetPosition(Buffer2, &Cursor, &Write) != 0) return;
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(Buffer2, Cursor, DWORD(std::min(Bytes, Size)), &P1, &L1, &P2, &L2, 0) != 0) return;
  if (P1) std::memcpy(Buffer, P1, L1);
  if (P2) std::memcpy(static_cast<char*>(Buffer) + L1, P2, L2);
  LayerBUnlock(Buffer2, P1, L1, P2, L2, 0);
}

int32_t TVIRurerFileChannel::GetAGCValue(int32_t Kind, bool Flag) {
  if (!FPlaying || FPaused || FSeekMode || FMuted || FStopping || !FAGC) return Kind == 2 || Kind == 3 ? 32768 : 0;
  const int32_t Frame = int32_t(GetPositionBytes() / std::max<int32_t>(PWaveFormat()->nBlockAlign, 1));
  return FAGC->GetMeter(Kind, Frame, Flag);
}

int32_t TVIRurerFileChannel::GetLoadPercent() {
  if (!FBuffer || !FPreload || FLoadBytes <= 0) return 0;
  TMMSectionLock D(&FDataLock);
  int64_t Held = 0;
  for (const auto& B : FLoad) Held += std::max(B.Loaded - B.ReadPos, 0);
  return int32_t(Held * 100 / (int64_t(FLoadBytes) * 5));
}

double TVIRurerFileChannel::GetBPM() { return FBPM ? FBPM->GetBPM() : 0; }

void TVIRurerFileChannel::SetBPMRange(int32_t Index) {
  FBPMRange = std::clamp(Index, 0, 3);
  if (FBPM) FBPM->SetBPMRange(FBPMRange);
}

void TVIRurerFileChannel::ResetBPM() {
  if (FBPM) FBPM->Reset();
}

// ---------------------------------------------------------------------------------
// Pitch, tempo, volume and glides.

int32_t TVIRurerFileChannel::StretchedBytes(int32_t N) {
  if (!FTempoState) return N;
  const int32_t Align = std::max<int32_t>(PWaveFormat()->nBlockAlign, 1);
  return int32_t(std::trunc(N * (FTempo + 100) * 0.01)) / Align * Align;
}

void TVIRurerFileChannel::SetBothFrequencies(double Hz) {
  if (FEngine && FBuffer) FEngine->SetBufferFrequency(FBuffer, DWORD(Hz));
  if (FEngine && FSeekBuffer) FEngine->SetBufferFrequency(FSeekBuffer, DWORD(Hz));
}

void TVIRurerFileChannel::SetPitch(double Value) {
  FPitch = std::clamp(Value, -100.0, 400.0);
  if (!FBuffer || !PWaveFormat()) return;
  {
    TMMSectionLock D(&FDataLock);
    FPitchTicks = 0;
  }
  const double Rate = PWaveFormat()->nSamplesPerSec;
  FFrequency = std::clamp(Rate * (FBasePitch + FPitch + FEngine->Pitch() + 100) * 0.01, 100.0, 100000.0);
  SetBothFrequencies(FFrequency);
}

void TVIRurerFileChannel::SetBasePitch(double Value) {
  FBasePitch = std::clamp(Value, -20.0, 20.0);
  SetPitch(FPitch);
}

void TVIRurerFileChannel::SetFrequency(double Value) {
  FFrequency = std::clamp(Value, 100.0, 100000.0);
  if (!FBuffer || !PWaveFormat()) return;
  FPitch = FFrequency * 100 / PWaveFormat()->nSamplesPerSec - 100;
  {
    TMMSectionLock D(&FDataLock);
    FPitchTicks = 0;
  }
  SetBothFrequencies(FFrequency);
}

void TVIRurerFileChannel::SetTempo(double Value) {
  FTempo = std::clamp(Value, -16.0, 16.0);
  if (FTempoState) TempoSetTempo(FTempoState, FTempo);
}

void TVIRurerFileChannel::SetVolumeAndPan(int32_t Volume, int32_t Pan) {
  if (!FEngine || !FBuffer) return;
  const bool Soft = FEngine->SoftwareVolume();
  if (Volume != -100000) {
    int32_t V = Volume;
    if (FMuted || (Soft && FEngine->Muted()))
      V = -10000;
    else if (Soft)
      V = std::clamp(V + FEngine->Volume(), -10000, 0);
    FEngine->SetBufferVolume(FBuffer, V);
    if (FSeekBuffer) FEngine->SetBufferVolume(FSeekBuffer, V);
  }
  if (Pan != -100000) {
    const int32_t P = Soft ? std::clamp(Pan + FEngine->Panning(), -10000, 10000) : Pan;
    FEngine->SetBufferPan(FBuffer, P);
    if (FSeekBuffer) FEngine->SetBufferPan(FSeekBuffer, P);
  }
}

void TVIRurerFileChannel::SetVolume(int32_t Value) {
  Value = std::clamp(Value, -10000, 0);
  if (Value == FVolume) return;
  FVolume = Value;
  {
    TMMSectionLock D(&FDataLock);
    FFadeTicks = 0;
  }
  SetVolumeAndPan(FVolume, -100000);
}

void TVIRurerFileChannel::SetPanning(int32_t Value) {
  Value = std::clamp(Value, -10000, 10000);
  if (Value == FPanning) return;
  FPanning = Value;
  SetVolumeAndPan(-100000, FPanning);
}

void TVIRurerFileChannel::SetMuted(bool Value) {
  FMuted = Value;
  SetVolumeAndPan(FVolume, -100000);
}

int32_t TVIRurerFileChannel::PitchTicks() {
  TMMSectionLock D(&FDataLock);
  return FPitchTicks;
}

int32_t TVIRurerFileChannel::FadeTicks() {
  TMMSectionLock D(&FDataLock);
  return FFadeTicks;
}

bool TVIRurerFileChannel::GetFading() { return FadeTicks() > 0; }

void TVIRurerFileChannel::PitchTo(int32_t Time, double Target) {
  if (!FPlaying || FPaused || FMuted) {
    SetPitch(Target);
    return;
  }
  Target = std::clamp(Target, -100.0, 100.0);
  if (Target == FPitch) return;
  if (Time > 25) {
    {
      TMMSectionLock D(&FDataLock);
      const double Rate = PWaveFormat()->nSamplesPerSec;
      FPitchTarget = std::clamp(Rate * (Target + FBasePitch + 100 + FEngine->Pitch()) * 0.01, 100.0, 100000.0);
      FPitchStart = FFrequency;
      FPitchTicks = std::max(Time / 25, 25);
      FPitchStep = (FPitchTarget - FFrequency) / FPitchTicks;
    }
    if (FBlock) SetEvent(FBlock->Wake());
  } else {
    SetPitch(Target);
    if (FFrequency <= 100) {
      FFinished = true;
      Stop();
    }
  }
}

bool TVIRurerFileChannel::StepPitch(int32_t N) {
  bool Done = false;
  {
    TMMSectionLock D(&FDataLock);
    if (FPitchTicks <= 0) return false;
    const bool Down = FPitchStart >= FFrequency;
    // Up the rate is forward on an up glide and back on a down glide.
    const bool Forward = (N > 0) != Down;
    for (int32_t I = 0; I < std::abs(N) && FPitchTicks > 0 && FFrequency > 100; ++I) {
      if (Forward) {
        --FPitchTicks;
        FFrequency += FPitchStep;
      } else {
        if ((Down && FFrequency >= 100000) || (!Down && FFrequency <= 100)) break;
        ++FPitchTicks;
        FFrequency -= FPitchStep;
      }
      FFrequency = std::clamp(FFrequency.load(), 100.0, 100000.0);
    }
    if (FPitchTicks <= 0 || FFrequency <= 100) {
      FPitchTicks = 0;
      const double Rate = PWaveFormat()->nSamplesPerSec;
      FPitch = FFrequency <= 100 ? -100
               : FFrequency >= 100000 ? 100
                                      : FFrequency * 100 / Rate - FBasePitch - FEngine->Pitch() - 100;
      Done = true;
    }
  }
  if (Done && OnPitchToDone) OnPitchToDone(this);
  return !Done;
}

void TVIRurerFileChannel::FadeTo(int32_t Target, int32_t Time) {
  if (!FPlaying || FPaused || FSeekMode) {
    if (!FSeekMode) SetVolume(Target);
    return;
  }
  Target = std::clamp(Target, -10000, 0);
  FFadeTarget = Target;
  if (Target == FVolume) return;
  if (Time > 25) {
    {
      TMMSectionLock D(&FDataLock);
      const int64_t Left = int64_t(GetRangeLength()) - WaveBytesToMs(PWaveFormat(), int32_t(GetPosition(false)));
      Time = int32_t(std::clamp<int64_t>(Left, 0, Time));
      FFadeTicks = std::max(Time / 25, 25);
      FFadeGain = 65536.0 * std::pow(10.0, FVolume / 2000.0);
      FFadeStep = (65536.0 * std::pow(10.0, Target / 2000.0) - FFadeGain) / FFadeTicks;
    }
    if (FBlock) SetEvent(FBlock->Wake());
  } else {
    SetVolume(Target);
    {
      TMMSectionLock D(&FDataLock);
      FFadeTicks = 0;
    }
    if (FVolume < -9899) {
      FFinished = true;
      Stop();
    }
  }
}

bool TVIRurerFileChannel::GlideStep() {
  bool PitchDone = false, FadeDone = false, StopIt = false;
  {
    TMMSectionLock D(&FDataLock);
    if (FPitchTicks > 0) {
      --FPitchTicks;
      const double Rate = PWaveFormat()->nSamplesPerSec;
      if (FPitchTicks > 0 && FFrequency > 100) {
        if (FPitchTarget == 100 && FFrequency <= 10100) FPitchStep *= 1.03;
        FFrequency = std::clamp(FFrequency + FPitchStep, 100.0, 100000.0);
        SetBothFrequencies(FFrequency);
        FPitch = FFrequency * 100 / Rate - FBasePitch - FEngine->Pitch() - 100;
      } else {
        FFrequency = FPitchTarget;
        SetBothFrequencies(FFrequency);
        FPitchTicks = 0;
        FPitch = FFrequency <= 100 ? -100
                 : FFrequency >= 100000 ? 100
                                        : FFrequency * 100 / Rate - FBasePitch - FEngine->Pitch() - 100;
        PitchDone = true;
        if (FFrequency <= 100) StopIt = true;
      }
    }
    if (FFadeTicks > 0) {
      --FFadeTicks;
      if (FFadeTicks > 0) {
        FFadeGain += FFadeStep;
        const double G = std::trunc(FFadeGain);
        const double DB = G <= 0 ? -110 : 20 * std::log10(G / 65536);
        FVolume = std::clamp(int32_t(std::trunc(DB * 100)), -10000, 0);
        SetVolumeAndPan(FVolume, -100000);
      } else {
        FVolume = FFadeTarget;
        SetVolumeAndPan(FVolume, -100000);
        FadeDone = true;
      }
    }
  }
  if (PitchDone && OnPitchToDone) OnPitchToDone(this);
  if (FadeDone) {
    if (OnFadeToDone) OnFadeToDone(this);
    if (FVolume < -9899) StopIt = true;
  }
  if (StopIt) {
    FFinished = true;
    Stop();
  }
  return PitchDone || FadeDone;
}

// ---------------------------------------------------------------------------------
// Reading at byte positions. The audio file is positioned in ms; the bytes up to the
// position asked are decoded and dropped.

void TVIRurerFileChannel::PositionFileAt(int64_t Bytes) {
  const WAVEFORMATEX* F = PWaveFormat();
  Bytes = std::max<int64_t>(Bytes, 0);
  const int32_t Ms = int32_t(Bytes * 1000 / std::max<DWORD>(F->nAvgBytesPerSec, 1));
  SeekTo(Ms);
  const int64_t At = WaveSamplesToBytes64(F, WaveMsToSamples(F, Ms));
  ReadDropping(int32_t(std::max<int64_t>(Bytes - At, 0)));
}

int32_t TVIRurerFileChannel::ReadDropping(int32_t Bytes) {
  int32_t Done = 0;
  char Sink[4096];
  while (Done < Bytes) {
    bool More = false;
    const int32_t N = DecodeFile(Sink, std::min<int32_t>(Bytes - Done, sizeof(Sink)), &More);
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

// ---------------------------------------------------------------------------------
// The cue block: the audio after the running start, captured from the prepared driver
// buffer and the first load buffer.

bool TVIRurerFileChannel::CueBlockHolds(const TMMCuePoint& Record) const {
  return FCue && FCueBytes > 0 && !CueMemIsNoCuePoint(FCueRecord) &&
         std::memcmp(&FCueRecord, &Record, sizeof(TMMCuePoint)) == 0;
}

void TVIRurerFileChannel::CaptureCueBlock() {
  if (!FCue || !FBuffer) return;
  {
    TMMSectionLock D(&FDataLock);
    if (CueBlockHolds(FRecord)) return;
  }
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(FBuffer, 0, DWORD(FBufferBytes), &P1, &L1, &P2, &L2, 0) != 0) return;
  {
    TMMSectionLock D(&FDataLock);
    const int32_t N = std::min(int32_t(L1), FCueSize);
    std::memcpy(FCue, P1, size_t(N));
    FCueBytes = N;
    FCueLoad0 = 0;
    FCueFill = true;
    FCueRecord = FRecord;
    FCueOrigin = FPositionBase;
    FCueStart = 0;
    FCueTake = -1;
  }
  LayerBUnlock(FBuffer, P1, L1, P2, L2, 0);
  GrowCueBlock();
}

void TVIRurerFileChannel::GrowCueBlock() {
  TMMSectionLock D(&FDataLock);
  if (!FCueFill || !FCue) return;
  const TLoadBuffer& B = FLoad[0];
  const int32_t N = std::min(B.Loaded - FCueLoad0, FCueSize - FCueBytes);
  if (N > 0) {
    std::memcpy(FCue + FCueBytes, B.Data + FCueLoad0, size_t(N));
    FCueBytes += N;
    FCueLoad0 += N;
  }
  if (FCueBytes >= FCueSize) FCueFill = false;
}

int64_t TVIRurerFileChannel::RecordOrigin(const TMMCuePoint& Record) {
  const WAVEFORMATEX* F = PWaveFormat();
  if (Record.Position > 0 || Record.Offset > 0 || Record.Exact != 0 || FRangeStart > 0 || !EngineSettings.SkipSilence)
    return int64_t(Record.Position) + std::max(Record.Offset, 0) +
           (Record.Exact != 0 && Record.Position > 0 ? WaveMsToBytes(F, 125) : 0);
  // A start at 0 skips the leading silence: find where it ends.
  PositionFileAt(0);
  int64_t Skipped = 0;
  char Block[4096];
  for (;;) {
    bool More = false;
    const int32_t N = DecodeFile(Block, sizeof(Block), &More);
    if (N <= 0) return Skipped;
    int32_t Offset = -1;
    PcmFindLevel(F, Block, N, Offset, EngineSettings.SilenceLevel);
    if (Offset >= 0) return Skipped + Offset;
    Skipped += N;
  }
}

int32_t TVIRurerFileChannel::TakeFromCueBlock(char* Buffer, int32_t Bytes) {
  int32_t Done = 0;
  bool HandOver = false;
  {
    TMMSectionLock D(&FDataLock);
    if (FCueTake >= 0 && FCue) {
      const int32_t N = std::clamp(FCueBytes - FCueTake, 0, Bytes);
      std::memcpy(Buffer, FCue + FCueTake, size_t(N));
      FCueTake += N;
      Done = N;
      if (FCueTake >= FCueBytes) {
        FCueTake = -1;
        HandOver = true;
      }
    }
  }
  if (HandOver) ContinueAfterCueBlock();
  // What the hand-over decoded past its match.
  const int32_t Left = int32_t(FHandOver.size()) - FHandOverPos;
  if (Done < Bytes && Left > 0) {
    const int32_t N = std::min(Left, Bytes - Done);
    std::memcpy(Buffer + Done, FHandOver.data() + FHandOverPos, size_t(N));
    FHandOverPos += N;
    Done += N;
    if (FHandOverPos >= int32_t(FHandOver.size())) {
      FHandOver.clear();
      FHandOverPos = 0;
    }
  }
  return Done;
}

// The loop: the cue block's first loop-length bytes from its start offset, over and over;
// a new length takes over at the loop's end. Out is the output byte that Buffer begins
// (for the position marks). Under the data lock.
int32_t TVIRurerFileChannel::ReadLoop(char* Buffer, int32_t Bytes, int64_t Out) {
  int32_t Done = 0;
  while (Done < Bytes) {
    const int32_t Length = std::min(FLoopLength, FCueBytes - FCueStart);
    if (Length <= 0) break;
    if (FLoopPos >= Length) FLoopPos = 0;
    const int32_t N = std::min(Bytes - Done, Length - FLoopPos);
    if (FLoopPos == 0) AddPositionMark(Out + Done, FLoopTitle);
    std::memcpy(Buffer + Done, FCue + FCueStart + FLoopPos, size_t(N));
    FLoopPos += N;
    Done += N;
    if (FLoopPos >= Length) {
      FLoopPos = 0;
      if (FLoopPending > 0) {
        FLoopLength = FLoopPending;
        FLoopPending = 0;
      }
    }
  }
  return Done;
}

void TVIRurerFileChannel::ContinueAfterCueBlock() {
  // The block's last bytes, searched in what the file decodes around the block's end:
  // the file goes on right after them, neither repeating nor leaving out a byte.
  int64_t Origin;
  int32_t Bytes;
  char Tail[HandOverTail];
  int32_t TailBytes;
  TMMCuePoint Record;
  {
    TMMSectionLock D(&FDataLock);
    Origin = FCueOrigin;
    Record = FCueRecord;
    Bytes = FCueBytes;
    TailBytes = std::min(HandOverTail, Bytes);
    std::memcpy(Tail, FCue + Bytes - TailBytes, size_t(TailBytes));
  }
  if (Origin < 0) Origin = RecordOrigin(Record);
  const int64_t End = Origin + Bytes;
  FHandOver.clear();
  FHandOverPos = 0;
  const bool Silent = std::all_of(Tail, Tail + TailBytes, [](char C) { return C == 0; });
  if (TailBytes > 0 && !Silent) {
    const int64_t Block = FDecodeBlock;
    for (int32_t K = 2; K >= -9; --K) {
      const int64_t From = End - TailBytes + K * Block;
      if (From < 0) continue;
      PositionFileAt(From);
      FHandOver.resize(HandOverWindow);
      int32_t Got = 0;
      while (Got < HandOverWindow) {
        bool More = false;
        const int32_t N = DecodeFile(FHandOver.data() + Got, HandOverWindow - Got, &More);
        if (N <= 0) break;
        Got += N;
      }
      auto Match = std::search(FHandOver.begin(), FHandOver.begin() + Got, Tail, Tail + TailBytes);
      if (Match != FHandOver.begin() + Got) {
        FHandOverPos = int32_t(Match - FHandOver.begin()) + TailBytes;
        FHandOver.resize(size_t(Got));
        if (FHandOverPos >= Got) {
          FHandOver.clear();
          FHandOverPos = 0;
        }
        return;
      }
    }
    FHandOver.clear();
  }
  PositionFileAt(End);
}

void TVIRurerFileChannel::LoadCueMemory(TMMCueMemory* Slot) {
  if (!Slot || !CueMemHoldsData(*Slot)) throw EVIRurerEngineError("Cue-Memory slot is empty");
  if (!FCue) return;
  {
    TMMSectionLock D(&FDataLock);
    FCueBytes = std::min(Slot->DataBytes, FCueSize);
    std::memcpy(FCue, Slot->Data, size_t(FCueBytes));
    FCueRecord = Slot->Header;
    FRecord = Slot->Header;
    FCueStart = std::clamp(Slot->StartOffset, 0, FCueBytes);
    FCueTake = -1;
    FCueFill = false;
    const TMMCuePoint& R = Slot->Header;
    const bool SkipsSilence = R.Position == 0 && R.Offset == 0 && R.Exact == 0 && FRangeStart <= 0 &&
                              EngineSettings.SkipSilence;
    FCueOrigin = SkipsSilence ? -1
                              : int64_t(R.Position) + std::max(R.Offset, 0) +
                                    (R.Exact != 0 && R.Position > 0 ? WaveMsToBytes(PWaveFormat(), 125) : 0);
  }
  EndLoop(true);
  TMMSectionLock D(&FDataLock);
  FLoopLength = std::clamp(Slot->LoopLength, 0, FCueBytes - FCueStart);
  FLoopPending = 0;
}

void TVIRurerFileChannel::JumpToCueMemory(TMMCueMemory* Slot) {
  if (!Slot || !CueMemHoldsData(*Slot)) throw EVIRurerEngineError("Cue-Memory slot is empty");
  if (!FChainOpen || !FBuffer || !AwaitLoadThread()) return;
  {
    TMMSectionLock P(&FPlayLock);
    FStopping = true;
  }
  LoadCueMemory(Slot);
  JumpToCuePoint(Slot->Header, false);
}

bool TVIRurerFileChannel::CueMemLoadFromChannelBuffers(TMMCueMemory* Slot) {
  if (!Slot || !FChainOpen) return false;
  {
    TMMSectionLock D(&FDataLock);
    if (!FCue || FCueBytes <= 0) return false;
  }
  try {
    CueMemClear(Slot);
    const int32_t Size = std::min(FBufferBytes + FLoadBytes, CueMemMaxBlockSize);
    Slot->Data = static_cast<uint8_t*>(CueMemAllocator().AllocKeep(GHND, uint32_t(Size)));
    if (!Slot->Data) throw EOutOfMemory("Unable to allocate Cue-Memory");
    Slot->BlockSize = Size;
    TMMSectionLock D(&FDataLock);
    Slot->DataBytes = std::min(FCueBytes, Size);
    std::memcpy(Slot->Data, FCue, size_t(Slot->DataBytes));
    Slot->StartOffset = FCueStart;
    Slot->LoopLength = FLoopPending > 0 ? FLoopPending : FLoopLength;
    Slot->Modified = -1;
    Slot->Header = FCueRecord;
  } catch (...) {
    CueMemClear(Slot);
    throw;
  }
  return true;
}

// ---------------------------------------------------------------------------------
// Loops over the cue block.

void TVIRurerFileChannel::SetLoopLength(int32_t Bytes) {
  TMMSectionLock D(&FDataLock);
  if (!FCue || FCueBytes <= 0) return;
  const int32_t Align = std::max<int32_t>(PWaveFormat()->nBlockAlign, 1);
  const int32_t Value = std::max(Bytes, 19200) / Align * Align;
  if (FLoopActive) {
    if (Value != FLoopLength) FLoopPending = Value;
  } else {
    FLoopLength = Value;
    FLoopPending = 0;
  }
}

int32_t TVIRurerFileChannel::GetLoopLength() {
  TMMSectionLock D(&FDataLock);
  return FLoopPending > 0 ? FLoopPending : FLoopLength;
}

void TVIRurerFileChannel::StartLoop(bool KeepLoading) {
  {
    TMMSectionLock P(&FPlayLock);
    TMMSectionLock D(&FDataLock);
    if (FLoopLength <= 0 || FLoopActive || !CueBlockHolds(FRecord)) return;
    if (FPlaying && !FPaused && !FSeekMode && !FStopping) {
      FLoopPos = 0;
      FLoopTitle = FCueOrigin >= 0 ? FCueOrigin + FCueStart : int64_t(FPositionBase);
      FKeepLoading = KeepLoading;
      FLoopActive = true;
      return;
    }
  }
  EndLoop(true);
}

void TVIRurerFileChannel::EndLoop(bool Reset) {
  {
    TMMSectionLock D(&FDataLock);
    if (FLoopLength <= 0 && !FLoopActive) return;
  }
  if (FLoopActive && !Reset && FChainOpen && !FSeekMode) {
    // The title goes on from where the loop stands (written so far, also in a buffer
    // prepared through the loop): the rest of the block, then the file.
    TMMSectionLock P(&FPlayLock);
    ResetLoadBuffers();
    {
      TMMSectionLock D(&FDataLock);
      FCueTake = FCueStart + FLoopPos;
      FCueFill = false;
      FHandOver.clear();
      FHandOverPos = 0;
      FLoopActive = false;
      FLoopLength = FLoopPending = FLoopPos = 0;
      FEndFound = false;
    }
    StartLoading();
  } else {
    bool Held;
    {
      TMMSectionLock D(&FDataLock);
      Held = LoadHeld();
      if (Reset) FPreload = true;
      FLoopActive = false;
      FLoopLength = FLoopPending = FLoopPos = 0;
    }
    // The load buffers go on filling from where they were held.
    if (Held && FLoadReady && FBlock) SetEvent(FBlock->Load());
  }
  DoLoopDone();
}

// ---------------------------------------------------------------------------------
// Seek mode.

void TVIRurerFileChannel::SetSeekMode(bool On) {
  if (On)
    EnterSeekMode();
  else
    LeaveSeekMode();
}

void TVIRurerFileChannel::EnterSeekMode() {
  if (!FUseSeek || !FChainOpen || !FSeekBuffer || FSeekMode) return;
  {
    TMMSectionLock D(&FDataLock);
    FFadeTicks = 0;
  }
  EndLoop(true);
  {
    TMMSectionLock P(&FPlayLock);
    // Playing (or paused) at the place heard; else at the start prepared, which for a
    // start at 0 lies after the silence skipped.
    TMMCuePoint At = FRecord;
    if (FPlaying || (At.Position == 0 && At.Offset == 0)) At = TMMCuePoint{int32_t(GetPosition(false)), 0, 0, 0};
    if (FBlock) FBlock->Writing = false;
    if (!AwaitLoadThread()) return;
    FSeekMode = true;
    FStepping = false;
    FSpeed = 1;
    FStepCount = 0;
    LoadSeekSnippet(At.Position, At.Offset, true, At.Exact != 0);
    if (FBlock) FBlock->Seeking = true;
  }
  FSeekTimer->SetEnabled(true);
  if (OnSeekMode) OnSeekMode(this);
}

// Position and Offset are a record: the snippets are decoded from Position, and the one
// heard starts at Position + Offset. The seek position shows 125 ms on, so an aligned
// record is heard from 125 ms before its point: decoded inside the record when it holds
// more than those 125 ms, else from a decode block further back than needed. (An exact
// record already names the place heard.)
// The decoding starts before the place heard (except at the title's start): the snippets'
// record is then exact, and playing on from it starts at the place shown.
void TVIRurerFileChannel::LoadSeekSnippet(int64_t Position, int64_t Offset, bool Align, bool Exact) {
  const WAVEFORMATEX* F = PWaveFormat();
  FEngine->StopBuffer(FBuffer);
  FEngine->StopBuffer(FSeekBuffer);
  ResetProcessors();
  FPreparePending = true;
  {
    TMMSectionLock D(&FDataLock);
    FCueTake = -1;
    FCueFill = false;
    FHandOver.clear();
    FHandOverPos = 0;
  }
  const int32_t Frame = std::max<int32_t>(F->nBlockAlign, 1);
  Position = std::max<int64_t>(Position, 0);
  Offset = std::max<int64_t>(Offset, 0) / Frame * Frame;
  if (Align && !Exact) {
    const int64_t Lead = WaveMsToBytes(F, 125);
    const int64_t Heard = std::max<int64_t>(Position + Offset - Lead, 0) / Frame * Frame;
    int64_t Start = 0;
    if (Offset <= Lead)
      Start = Heard / FDecodeBlock * FDecodeBlock - FDecodeBlock;
    else
      Start = std::max((Heard - 1) / FDecodeBlock * FDecodeBlock, Position);
    Start = std::max<int64_t>(Start, 0);
    Offset = Heard - Start;
    Position = Start;
  }
  PositionFileAt(Position);
  FSnippetPos = Position;
  FSnippetLoaded = 0;
  FSnippetState = Position == 0 ? 2 : 0;
  FSeekPos = Position + Offset;
  FSeekTarget = Position + Offset;
  // One snippet first, heard at once when it begins at the place; then seven behind it.
  ReadSnippets(FSnippetBytes);
  if (Offset == 0) PlaySnippet();
  ReadSnippets(int32_t(FSnippet.size()));
  if (Offset > 0) PlaySnippet();
  FSnippetTime = ClockNow();
}

// A step that reads anew: from the decode block before the target, at most one block
// back (the block that holds the target unless the target starts one).
void TVIRurerFileChannel::LoadSeekSnippetAt(int64_t Target) {
  Target = std::max<int64_t>(Target, 0);
  const int64_t From = Target > 0 ? (Target - 1) / FDecodeBlock * FDecodeBlock : 0;
  LoadSeekSnippet(From, Target - From, false, false);
}

// Reads the snippets on from where the file stands, up to Upto bytes; past the title's
// end silence.
void TVIRurerFileChannel::ReadSnippets(int32_t Upto) {
  const int32_t Loaded = FSnippetLoaded;
  if (FSnippetState == 1 || Loaded >= Upto) return;
  const int32_t Got = ReadBlock(FSnippet.data() + Loaded, Upto - Loaded, false);
  FSnippetLoaded = Loaded + Got;
  if (Got < Upto - Loaded) {
    PcmFillSilence(PWaveFormat(), FSnippet.data() + Loaded + Got, int32_t(FSnippet.size()) - Loaded - Got);
    FSnippetState = 1;
  }
  FSnippetMoves = FFileMoves;
}

// A step right to the snippet after those read, with the file still at their end: the
// part from 125 ms before the target is kept, and the decoding goes on behind it.
void TVIRurerFileChannel::LoadSnippetsOnward(int64_t Target) {
  const WAVEFORMATEX* F = PWaveFormat();
  const int32_t Align = std::max<int32_t>(F->nBlockAlign, 1);
  Target = Target / Align * Align;
  const int64_t From = FSnippetPos;
  const int64_t End = From + FSnippetLoaded;
  const int64_t Start =
      std::clamp<int64_t>((Target - WaveMsToBytes(F, 125)) / FDecodeBlock * FDecodeBlock, From, End);
  const int32_t Keep = int32_t(End - Start);
  std::memmove(FSnippet.data(), FSnippet.data() + (Start - From), size_t(Keep));
  FSnippetPos = Start;
  FSnippetLoaded = Keep;
  FSnippetState = 0;
  FSeekPos = Target;
  FSeekTarget = Target;
  ReadSnippets(int32_t(FSnippet.size()));
  PlaySnippet();
  FSnippetTime = ClockNow();
}

void TVIRurerFileChannel::PlaySnippet() {
  const WAVEFORMATEX* F = PWaveFormat();
  const int32_t Offset = std::clamp(SnippetOffset(), 0, int32_t(FSnippet.size()) - FSnippetBytes);
  char* Data = FScratch.data();
  std::memcpy(Data, FSnippet.data() + Offset, size_t(FSnippetBytes));
  EngineApplyRamp(F, Data, FSnippetBytes, true);
  EngineApplyRamp(F, Data, FSnippetBytes, false);
  FEngine->StopBuffer(FSeekBuffer);
  if (!WriteDriver(FSeekBuffer, Data, FSnippetBytes)) throw EVIRurerEngineError("DirectSoundBuffer Lock failed");
  SetVolumeAndPan(FVolume, FPanning);
  FEngine->SetBufferPosition(FSeekBuffer, 0);
  DSCheck(FEngine->PlayBuffer(FSeekBuffer, 0, 0, DSBPLAY_LOOPING));
  FPlaying = true;
}

void TVIRurerFileChannel::SeekStep() {
  if (!FSeekMode || FPaused || FStopping) return;
  bool Again = false;
  {
    TMMSectionLock P(&FPlayLock);
    if (!FSeekMode || !FPlaying) return;
    FEngine->NotifyBufferWritten(FSeekBuffer);
    int64_t Target = FSeekTarget;
    const bool CD = GetFileType() == ftCDA;
    if (FStepping) {
      if (FAccelerate) {
        ++FStepCount;
        int32_t K = 0;
        if (CD)
          K = FStepCount > 40 ? 8 : FStepCount > 20 ? 4 : FStepCount > 10 ? 2 : 0;
        else
          K = FStepCount > 20 ? 1 : FStepCount > 10 ? 2 : FStepCount > 5 ? 1 : 0;
        FSpeed += FSpeed < 0 ? -K : K;
      }
      const int32_t Step = CD && FStepCount > 40 ? 2304 : SeekStepBytes;
      Target = std::max<int64_t>(FSeekPos + int64_t(FSpeed) * Step, 0);
      FSeekTarget = Target;
      // Fast steps do not wait for the snippet's turn (a continuous step does).
      Again = !CD && !FContinuous &&
              ((FAccelerate && FStepCount > 20) || (!FAccelerate && FStepCount == 0 && std::abs(FSpeed) > 50));
    }
    if (Target != FSeekPos) {
      // The main buffer no longer starts at the seek position.
      FPreparePending = true;
      const int64_t Offset = Target - FSnippetPos;
      const int64_t End = FSnippetPos + FSnippetLoaded;
      if ((Offset > 0 || (Offset == 0 && FSnippetPos == 0)) &&
          Offset + 2 * int64_t(FSnippetBytes) <= FSnippetLoaded) {
        // Inside the snippets read, with a whole snippet after it: no reading. (At their
        // start they are read anew from a block before, so that their record stays exact.)
        FSeekPos = Target;
        PlaySnippet();
      } else if (Offset > 0 && Target < End + FSnippetBytes && !FExactStep && FSnippetState != 1 &&
                 FSnippetMoves == FFileMoves) {
        LoadSnippetsOnward(Target);
      } else {
        // To the left, further right, or an exact step.
        LoadSeekSnippetAt(Target);
      }
      FExactStep = false;
      FSnippetTime = ClockNow();
    }
  }
  if (Again && FBlock) {
    SetEvent(FBlock->Seek());
    Sleep(5);
  }
}

bool TVIRurerFileChannel::SeekFrames(int32_t N) {
  if (!FSeekMode) {
    EnterSeekMode();
    return true;
  }
  TMMSectionLock P(&FPlayLock);
  if (!FStepping) FSeekTarget = std::max<int64_t>(FSeekTarget + int64_t(N) * SeekStepBytes, 0);
  return false;
}

bool TVIRurerFileChannel::SeekBeats(int32_t N, double BPM) {
  if (!FSeekMode) {
    EnterSeekMode();
    return true;
  }
  TMMSectionLock P(&FPlayLock);
  if (!FStepping && N != 0 && BPM > 0) {
    const WAVEFORMATEX* F = PWaveFormat();
    FSeekTarget = std::max<int64_t>(
        FSeekTarget + int64_t(F->nBlockAlign) * int64_t(Round(F->nSamplesPerSec * 60.0 / BPM * N)), 0);
    FExactStep = true;
  }
  return false;
}

bool TVIRurerFileChannel::SetSeekSpeed(int32_t Speed, bool Accelerate, bool Continuous, bool Coarse) {
  if (!FSeekMode) return false;
  TMMSectionLock P(&FPlayLock);
  if (Speed == 0) Speed = 1;
  FAccelerate = Accelerate;
  FContinuous = Continuous;
  if (Coarse) {
    FSpeed = Speed < 0 ? -50 : 50;
    FStepCount = 20;
  } else {
    FSpeed = Speed;
    FStepCount = 0;
  }
  FStepping = true;
  return true;
}

void TVIRurerFileChannel::StopSeekStep() {
  TMMSectionLock P(&FPlayLock);
  FStepping = false;
  FSpeed = 1;
}

void TVIRurerFileChannel::SeekModeTimer(TObject*) {
  if (!FSeekMode || !FPreparePending) return;
  if (ClockNow() - FSnippetTime < int64_t(2000) * 1000000) return;
  // Still at the same place: the main buffer is made ready, so that leaving starts at once.
  TMMSectionLock P(&FPlayLock);
  if (!FSeekMode) return;
  TMMCuePoint R;
  GetPositionRecord(R);
  PrepareFromRecord(R, FBufferBytes, false);
}

void TVIRurerFileChannel::LeaveSeekMode() {
  if (!FSeekMode) return;
  {
    TMMSectionLock P(&FPlayLock);
    FStepping = false;
    FSeekTimer->SetEnabled(false);
    if (FBlock) FBlock->Seeking = false;
    TMMCuePoint R;
    GetPositionRecord(R);
    PrepareFromRecord(R, FBufferBytes, false);
    if (FBlock) ResetEvent(FBlock->PlayEvent());
    FEngine->StopBuffer(FSeekBuffer);
    DSCheck(FEngine->SetBufferPosition(FBuffer, 0));
    FSeekMode = false;
    {
      TMMSectionLock D(&FDataLock);
      FPlayed = FSourcePlayed = 0;
      FLastCursor = 0;
      FFadeTicks = 0;
    }
    FStopping = false;
    StartLoading();
    if (!FPaused) {
      DSCheck(FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING));
      SetVolumeAndPan(FVolume, FPanning);
      if (FBlock) FBlock->Writing = true;
    }
    CaptureCueBlock();
  }
  if (OnSeekMode) OnSeekMode(this);
}

void TVIRurerFileChannel::AddPositionMark(int64_t Written, int64_t Title) {
  if (FMarkCount == PositionMarks) {
    std::memmove(FMarks, FMarks + 1, sizeof(TPositionMark) * (PositionMarks - 1));
    --FMarkCount;
  }
  FMarks[FMarkCount++] = TPositionMark{Written, Title};
}

int64_t TVIRurerFileChannel::MarkedTitle(int64_t Out) const {
  for (int32_t I = FMarkCount - 1; I >= 0; --I)
    if (FMarks[I].Written <= Out) return FMarks[I].Title + (Out - FMarks[I].Written);
  return -1;
}
