// The file channel: its threads, opening and releasing, starts and stops, the write
// routine of the play thread, positions and seeks, and what the displays read. Loading
// ahead, the cue block, loops, seek mode and the glides have files of their own
// (MMEngineFile*.cpp).
#include "MMEngineFilePrivate.h"
#include "core/MMAlloc.h"
#include "devices/MMDSound.h"
#include "dsp/MMAGC.h"
#include "dsp/MMBPM.h"
#include "dsp/MMEQ.h"
#include "dsp/MMTempo.h"
#include "rtl/TypInfo.h"
#include "vcl/ExtCtrls.h"
#include "wave/MMPCMSup.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TVIRurerFileChannel, P) {
  using C = TVIRurerFileChannel;
  P.Boolean("UseCueMem", &C::UseCueMem, &C::SetUseCueMem).Default(0);
  P.Boolean("UseTempo", &C::UseTempo, &C::SetUseTempo).Default(1);
  P.Boolean("UseBPM", &C::UseBPM, &C::SetUseBPM).Default(0);
  P.Boolean("UseSeek", &C::UseSeek, &C::SetUseSeek).Default(1);
  P.Boolean("Looping", &C::Looping, &C::SetLooping).Default(0);
  P.Integer("LoopCount", &C::LoopCount, &C::SetLoopCount).Default(0);
  P.Object("Engine", &C::Engine, &C::SetEngine);
  P.Boolean("Monitor", &C::Monitor, &C::SetMonitor).Default(0);
  P.Object("AGC", &C::AGC, &C::SetAGC);
  P.Object("Equalizer", &C::Equalizer, &C::SetEqualizer);
  P.Float("NormalizeGain", &C::NormalizeGain, &C::SetNormalizeGain);
  P.Integer("PreAmp", &C::PreAmp, &C::SetPreAmp);
  P.Integer("Volume", &C::Volume, &C::SetVolume).Default(0);
  P.Integer("Panning", &C::Panning, &C::SetPanning).Default(0);
  P.Boolean("Muted", &C::Muted, &C::SetMuted).Default(0);
  P.Float("Pitch", &C::Pitch, &C::SetPitch);
  P.Float("BasePitch", &C::BasePitch, &C::SetBasePitch);
  P.Float("Frequency", &C::Frequency, &C::SetFrequency).Stored(false);
  P.Float("Tempo", &C::Tempo, &C::SetTempo);
}

// Both threads hold the channel from their creation (Open takes the holds) until their end.
class TMMFileLoadThread : public TMMThreadEx {
 public:
  TMMFileLoadThread(TVIRurerFileChannel* Channel, std::shared_ptr<TMMFileBlock> Block)
      : TMMThreadEx(true), FChannel(Channel), FBlock(std::move(Block)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    SetPriorityIndex(TThreadPriority(std::clamp(EngineSettings.LoadPriority, 0, 6)));
    const HANDLE Handles[2] = {FBlock->LoadWake(), FBlock->Load()};
    for (;;) {
      const DWORD R = WaitForMultipleObjects(2, Handles, FALSE, INFINITE);
      if (FBlock->Closing.load() || R != WAIT_OBJECT_0 + 1) break;
      try {
        FChannel->LoadRound(*FBlock);
      } catch (const Exception& E) {
        LogMessage(std::string("Load thread: ") + E.Message());
        FChannel->FReadError = true;
        FChannel->EndLoadRound();
        break;
      }
    }
    FChannel->LetGo();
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
    const HANDLE Handles[3] = {FBlock->PlayWake(), FBlock->Seek(), FBlock->PlayEvent()};
    for (;;) {
      const bool Gliding = !FBlock->Closing.load() && (FChannel->PitchTicks() > 0 || FChannel->FadeTicks() > 0);
      const DWORD R = WaitForMultipleObjects(3, Handles, FALSE, Gliding ? 25 : INFINITE);
      if (FBlock->Closing.load()) break;
      try {
        if (R == WAIT_TIMEOUT) {
          FChannel->GlideStep();
        } else if (R == WAIT_OBJECT_0) {
          ResetEvent(FBlock->PlayWake());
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
    FChannel->LetGo();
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

int32_t RoundUpTo(int32_t Value, int32_t Step) { return Step > 0 ? (Value + Step - 1) / Step * Step : Value; }

}  // namespace

// ---------------------------------------------------------------------------------

TVIRurerFileChannel::TVIRurerFileChannel(TComponent* AOwner) : TMMEnhancedAudioFile(AOwner) {
  ChannelCreated();
  FAllocator = new TMMAllocator();
  FRoundEnded = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  FSeekTimer = new TTimer(nullptr);
  FSeekTimer->SetEnabled(false);
  FSeekTimer->SetInterval(1000);
  FSeekTimer->SetOnTimer(TNotifyEvent(this, &TVIRurerFileChannel::SeekModeTimer));
  // The deck fades on its own (FadeTo); the file's envelope stays off.
  SetFadesEnabled(false);
}

void TVIRurerFileChannel::operator delete(TVIRurerFileChannel* Self, std::destroying_delete_t) {
  Self->ShutDown();
  if (Self->FHolds.load() > 1) {
    // A thread still works on it: it goes from everyone's view now, and its memory
    // stays for the thread.
    Self->FLeaving = true;
    if (TComponent* Owner = Self->Owner()) Owner->RemoveComponent(Self);
    Self->NotifyFreeing();
    LogMessage("File channel: a thread of it has not ended; it is freed when the thread ends");
  }
  if (Self->FHolds.fetch_sub(1) == 1) FreeChannel(Self);
}

void TVIRurerFileChannel::FreeChannel(TVIRurerFileChannel* Self) {
  void* Memory = dynamic_cast<void*>(Self);
  Self->~TVIRurerFileChannel();
  ::operator delete(Memory);
}

void TVIRurerFileChannel::LetGo() {
  if (FHolds.fetch_sub(1) != 1) return;
  // The channel was freed while this thread worked on it: the last thread frees it, on
  // the main thread like every other channel.
  TVIRurerFileChannel* Self = this;
  RunOnMainThread([Self] { FreeChannel(Self); });
}

void TVIRurerFileChannel::ShutDown() {
  if (FShutDown) return;
  FShutDown = true;
  EngineChannelDied(this);
  Destroying();
  Release();
  ChannelDestroyed(this);
  SetEqualizer(nullptr);
  SetAGC(nullptr);
}

TVIRurerFileChannel::~TVIRurerFileChannel() {
  ShutDown();
  // Freed by its last thread, the channel has no thread left; a channel that is no heap
  // object cannot be left to its threads and waits for them.
  if (FHolds.load() > 0)
    for (const auto& Block : FLateBlocks) {
      while (WaitForSingleObject(Block->LoadDone(), 5000) != WAIT_OBJECT_0)
        LogMessage("File channel: waiting for its load thread before it is freed");
      while (WaitForSingleObject(Block->PlayDone(), 5000) != WAIT_OBJECT_0)
        LogMessage("File channel: waiting for its play thread before it is freed");
    }
  for (const auto& Free : FLateFrees) Free();
  delete FSeekTimer;
  delete FAllocator;
  CloseHandle(FRoundEnded);
}

void TVIRurerFileChannel::Notification(TComponent* AComponent, TOperation Operation) {
  // Leaving its owner for a thread that still reads: the chain stays as the thread uses
  // it (taking it apart would wait for that read).
  if (FLeaving && AComponent == this) return;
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
  if (!FEngine || IsEmpty() || FBuffer || FReleasing > 0) return;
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
  // Each thread holds the channel from before it runs and lets go at its end; a thread
  // that could not be made takes no hold.
  auto* Load = TThread::Create<TMMFileLoadThread>(this, FBlock);
  ++FHolds;
  TMMFileNotiyThread* Play = nullptr;
  try {
    Play = TThread::Create<TMMFileNotiyThread>(this, FBlock);
  } catch (...) {
    FBlock->Close();
    Load->Resume();
    throw;
  }
  ++FHolds;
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
    FBlock->Close();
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
    // The stop may call a play-end handler that loads the next title: the channel
    // stays closed until it is let go.
    {
      ++FReleasing;
      struct TDone {
        int32_t& Depth;
        ~TDone() { --Depth; }
      } Done{FReleasing};
      Stop();
    }
    // A handler's new file released the channel already.
    if (!FEngine) return;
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
    bool Ended = true;
    if (std::shared_ptr<TMMFileBlock> Block = FBlock) {
      Block->Close();
      const DWORD Me = GetCurrentThreadId();
      if (Me != FLoadThreadID) Ended = EngineWaitThreadEnd(Block->LoadDone(), "File channel load") && Ended;
      if (Me != FPlayThreadID) Ended = EngineWaitThreadEnd(Block->PlayDone(), "File channel play") && Ended;
      TMMSectionLock P(&FPlayLock);
      TMMSectionLock D(&FDataLock);
      FBlock.reset();
      // A thread that is still busy works on this channel when it comes back: the
      // channel outlives it (the thread holds it), and so does what it reads and writes.
      if (!Ended) FLateBlocks.push_back(Block);
    }
    FLoadThreadID = FPlayThreadID = 0;
    TMMSectionLock D(&FDataLock);
    // Freed now, or with the channel when a thread that did not end may still use it.
    const auto Free = [this, Ended](std::function<void()> What) {
      if (Ended)
        What();
      else
        FLateFrees.push_back(std::move(What));
    };
    TMMAllocator* Allocator = FAllocator;
    for (auto& B : FLoad) {
      if (char* Data = B.Data) Free([Allocator, Data]() mutable { Allocator->Free(Data); });
      B = TLoadBuffer{};
    }
    if (char* Stretch = FStretch) Free([Allocator, Stretch]() mutable { Allocator->Free(Stretch); });
    FStretch = nullptr;
    FStretchSize = 0;
    if (char* Cue = FCue) Free([Allocator, Cue]() mutable { Allocator->Free(Cue); });
    FCue = nullptr;
    FCueSize = FCueBytes = 0;
    FCueTake = -1;
    FCueRecord = CueMemNoCuePoint();
    FLoopLength = FLoopPending = FLoopPos = 0;
    FLoopActive = false;
    FHandOver.clear();
    FHandOverPos = 0;
    if (TMMTempoState* Tempo = FTempoState) Free([Tempo]() mutable { TempoFree(Tempo); });
    FTempoState = nullptr;
    if (TMMBPM* BPM = FBPM) Free([BPM] { delete BPM; });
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
// Starting and stopping.

void TVIRurerFileChannel::PlayFrom(const TMMCuePoint& Record) {
  Open();
  if (!FEngine || !FEngine->GetOpened() || !FBuffer || FReleasing > 0) return;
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
  if (!FEngine || !FEngine->GetOpened() || !FBuffer || FReleasing > 0) return;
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
  DSCheck(PlayMainBuffer());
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
    int32_t Played =
        int32_t(Cursor) >= FLastCursor ? int32_t(Cursor) - FLastCursor : FBufferBytes + int32_t(Cursor) - FLastCursor;
    Played = std::min(Played, FBufferBytes);
    // The cursor tells where in the buffer the device plays, not how often it went round.
    // A thread held up for longer than the buffer lasts would count a round short and
    // write on behind the cursor, the device playing the buffer's stale content once more
    // before the title goes on. The clock tells the rounds: after one, everything written
    // has been heard: the drop-out below restarts the buffer at once, or at the end of the
    // file the title has ended.
    const int64_t Now = ClockNow();
    if (BytesRanSince(Now) - Played > FBufferBytes / 2.0 && (FFileDone || (FDropOuts && !FEndFound)))
      Played = int32_t(std::clamp<int64_t>(FWritten - FPlayed, Played, FBufferBytes));
    FPlayed += Played;
    FSourcePlayed += StretchedBytes(Played);
    FLastCursor = int32_t(Cursor);
    FCursorTime = Now;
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
      {
        // Held up here long enough for the device to play all that was written, the thread
        // keeps the title's next bytes for the drop-out's restart: the block would go
        // behind the cursor. A restart fills a buffer that stands still until it is full:
        // nothing of it is played meanwhile (with nothing written yet, any moment spent
        // would otherwise count as a hold-up, and the restart would begin again and again).
        TMMSectionLock D(&FDataLock);
        if (!Restart && FDropOuts && !FEndFound && BytesRanSince(ClockNow()) > double(FWritten - FPlayed)) {
          LayerBUnlock(FBuffer, P1, 0, P2, 0, -1);
          SetEvent(FBlock->PlayEvent());
          break;
        }
      }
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
  if (Restart) PlayMainBuffer();
}

double TVIRurerFileChannel::BytesRanSince(int64_t Now) {
  return double(Now - FCursorTime) * 1e-9 * FFrequency.load() * PWaveFormat()->nBlockAlign;
}

HRESULT TVIRurerFileChannel::PlayMainBuffer() {
  const HRESULT R = FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING);
  TMMSectionLock D(&FDataLock);
  FCursorTime = ClockNow();
  return R;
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
  int32_t Played =
      int32_t(Cursor) >= FLastCursor ? int32_t(Cursor) - FLastCursor : FBufferBytes + int32_t(Cursor) - FLastCursor;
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

// Published interface: the programs do not call it.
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
  if (FRangeEnd > 0)
    SetPlayLength(std::min(FRangeEnd, FileLength()));
  else
    SetPlayLength(FileLength());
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
          // Before the play thread writes: it reuses the stretch buffer.
          CaptureCueBlock();
          DSCheck(PlayMainBuffer());
          SetVolumeAndPan(FVolume, FPanning);
          FBlock->Writing = true;
          FStopping = false;
          StartLoading();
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
  FPrefillTitleBytes = -1;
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
    ChannelBufferLevels(FEngine, FDataLock, FSeekMode ? FSeekBuffer : FBuffer, PWaveFormat(), FVolume, FPanning, false,
                        V);
  SplitChannelLevels(V, Left, Right, OutPeak, OutRight, OutLeft, Peak);
}

int32_t TVIRurerFileChannel::ReadOutputSamples(void* Buffer, int32_t Bytes) {
  std::memset(Buffer, 0, size_t(std::max(Bytes, 0)));
  if (!FPlaying || !FBuffer || Bytes <= 0) return 0;
  TMMSectionLock D(&FDataLock);
  TSoundBufferHandle* Buffer2 = FSeekMode ? FSeekBuffer : FBuffer;
  const int32_t Size = FSeekMode ? FSnippetBytes : FBufferBytes;
  if (!Buffer2) return 0;
  DWORD Cursor = 0, Write = 0;
  if (LayerBGetPosition(Buffer2, &Cursor, &Write) != 0) return 0;
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(Buffer2, Cursor, DWORD(std::min(Bytes, Size)), &P1, &L1, &P2, &L2, 0) != 0) return 0;
  if (P1) std::memcpy(Buffer, P1, L1);
  if (P2) std::memcpy(static_cast<char*>(Buffer) + L1, P2, L2);
  LayerBUnlock(Buffer2, P1, L1, P2, L2, 0);
  return int32_t((P1 ? L1 : 0) + (P2 ? L2 : 0));
}

int32_t TVIRurerFileChannel::GetAGCValue(int32_t Kind, bool Flag) {
  if (!FPlaying || FPaused || FSeekMode || FMuted || FStopping || !FAGC) return Kind == 2 || Kind == 3 ? 32768 : 0;
  const int32_t Frame = int32_t(GetPositionBytes() / std::max<int32_t>(PWaveFormat()->nBlockAlign, 1));
  return FAGC->GetMeter(Kind, Frame, Flag);
}

// Asked from the display thread while the main thread may release the channel: only the
// load records, under their lock, are read (the buffer handle is the main thread's).
int32_t TVIRurerFileChannel::GetLoadPercent() {
  TMMSectionLock D(&FDataLock);
  if (!FPreload || FLoadBytes <= 0) return 0;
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
