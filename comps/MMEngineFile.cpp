// The file channel: loading ahead, the write routine of the play thread, starts, stops,
// positions and seeks, and the deck's pitch, tempo, volume and glides.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "MMAGC.h"
#include "MMAlloc.h"
#include "MMBPM.h"
#include "MMDSound.h"
#include "MMEQ.h"
#include "MMEngine.h"
#include "MMPCMSup.h"
#include "MMTempo.h"
#include "MMUtils.h"
#include "MMWavFmt.h"
#include "win/Clock.h"
#include "win/Log.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

MM_IMPLEMENT_CLASS(TVIRurerFileChannel)

// Seek (auto), load (manual), play (auto), wake/close (manual), load done, play done
// (manual: set once at the thread's end, and waited for again by the destructor when a
// first wait gave up).
struct TMMFileBlock : TMMThreadBlock {
  // In the order of the accessors below; true means manual reset. Wake has to be manual because
  // both threads wait for it, and Closing must reach both.
  static constexpr bool Kinds[6] = {false, true, false, true, true, true};
  TMMFileBlock() : TMMThreadBlock(6, Kinds) {}
  HANDLE Seek() const { return Events[0]; }
  HANDLE Load() const { return Events[1]; }
  HANDLE PlayEvent() const { return Events[2]; }
  HANDLE Wake() const { return Events[3]; }
  HANDLE LoadDone() const { return Events[4]; }
  HANDLE PlayDone() const { return Events[5]; }
  // What the multimedia timer reads: the channel plays normally.
  std::atomic<bool> Writing{false};
};

// Fills the channel's load buffers whenever the Load event is set. It shares ownership of the
// block, so its events outlive the channel's own reference, but it holds the channel as a plain
// pointer: the channel may not be freed before LoadDone is set.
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
      // Checked before the wait result, because Wake is also set when a glide starts and only
      // Closing means the end.
      if (FBlock->Closing.load()) break;
      if (R == WAIT_OBJECT_0) {
        // A wake-up meant for the play thread; let it reset the event.
        Sleep(1);
      } else if (R == WAIT_OBJECT_0 + 1) {
        try {
          FChannel->LoadRound(*FBlock);
        } catch (const Exception& E) {
          LogMessage(std::string("Load thread: ") + E.Message());
          // The error ends this thread for good. FReadError lets Stop report it, and FLoadBusy has
          // to drop here, or ResetLoadBuffers would sit out its whole wait for a round that never
          // finishes.
          FChannel->FReadError = true;
          FChannel->FLoadBusy = false;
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

// Runs the write routine on every play event and steps glides in between. Like the load thread it
// shares the block and points at the channel, which must stay until PlayDone is set.
class TMMFileNotiyThread : public TMMThreadEx {
 public:
  TMMFileNotiyThread(TVIRurerFileChannel* Channel, std::shared_ptr<TMMFileBlock> Block)
      : TMMThreadEx(true), FChannel(Channel), FBlock(std::move(Block)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    SetPriorityIndex(TThreadPriority(std::clamp(EngineSettings.PlayPriority, 0, 6)));
    // When several events are set the wait reports the lowest index, so Wake comes before the play
    // event.
    const HANDLE Handles[3] = {FBlock->Wake(), FBlock->Seek(), FBlock->PlayEvent()};
    for (;;) {
      // The timeout is chosen anew on each pass: 25 ms while a pitch or volume glide has ticks
      // left, otherwise no timeout. A glide that starts during an endless wait is noticed because
      // PitchTo and FadeTo set Wake.
      const bool Gliding = !FBlock->Closing.load() && (FChannel->PitchTicks() > 0 || FChannel->FadeTicks() > 0);
      const DWORD R = WaitForMultipleObjects(3, Handles, FALSE, Gliding ? 25 : INFINITE);
      if (FBlock->Closing.load()) break;
      try {
        if (R == WAIT_TIMEOUT) {
          FChannel->GlideStep();
        } else if (R == WAIT_OBJECT_0) {
          ResetEvent(FBlock->Wake());
        } else if (R == WAIT_OBJECT_0 + 2) {
          FChannel->WriteBuffer(false);
        } else if (R != WAIT_OBJECT_0 + 1) {
          break;
        }
      } catch (const Exception& E) {
        // One failed write does not end playing; the loop goes on with the next event.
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

// Stands in for position notifications when the buffer has none. User is the bare address of the
// block, so Release kills the timer before it drops the block.
void FilePlayTimer(UINT, UINT, DWORD_PTR User, DWORD_PTR, DWORD_PTR) {
  auto* Block = reinterpret_cast<TMMFileBlock*>(User);
  if (Block->Writing.load()) SetEvent(Block->PlayEvent());
}

// 22050 with a step of 4 becomes 22052; a step of 0 or less returns the value as it is.
int32_t RoundUpTo(int32_t Value, int32_t Step) { return Step > 0 ? (Value + Step - 1) / Step * Step : Value; }

}  // namespace

// ---------------------------------------------------------------------------------

TVIRurerFileChannel::TVIRurerFileChannel(TComponent* AOwner) : TMMEnhancedAudioFile(AOwner) {
  if (WinNT3) throw EVIRurerEngineError(LoadLibStr(51));
  if (!MMDSoundLoad()) throw EVIRurerEngineError(LoadLibStr(40) + " DSOUND.DLL...");
  FAllocator = new TMMAllocator();
  // The deck fades on its own (FadeTo); the file's envelope stays off.
  SetFadesEnabled(false);
  // Comes last, so a constructor that throws leaves no half-built channel registered with the
  // engine.
  EngineChannelBorn(this);
}

TVIRurerFileChannel::~TVIRurerFileChannel() {
  EngineChannelDied(this);
  Destroying();
  Release();
  // These blocks belong to threads that did not end in time during a Release and still point at
  // this channel. The wait has no limit on purpose: going on would free the memory they work on.
  // The done events are manual, so waiting again after an earlier wait works.
  for (const auto& Block : FLateBlocks) {
    while (WaitForSingleObject(Block->LoadDone(), 5000) != WAIT_OBJECT_0)
      LogMessage("File channel: waiting for its load thread before it is freed");
    while (WaitForSingleObject(Block->PlayDone(), 5000) != WAIT_OBJECT_0)
      LogMessage("File channel: waiting for its play thread before it is freed");
  }
  if (FEngine && !FDefaultEngine) FEngine->RemoveFreeNotification(this);
  if (FEqualizer) FEqualizer->RemoveFreeNotification(this);
  if (FAGC) FAGC->RemoveFreeNotification(this);
  // After Release, which returns the load and stretch buffers to this allocator.
  delete FAllocator;
}

void TVIRurerFileChannel::Notification(TComponent* AComponent, TOperation Operation) {
  TMMEnhancedAudioFile::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // The channel lets go while the engine still exists, since Release calls into it to stop and
  // free the buffer.
  if (AComponent == FEngine && !FDefaultEngine) {
    Release();
    FEngine = nullptr;
  }
  if (AComponent == FEqualizer) FEqualizer = nullptr;
  if (AComponent == FAGC) FAGC = nullptr;
}

void TVIRurerFileChannel::SetEngine(TVIRurerEngine* Value) {
  if (Value == FEngine) return;
  if (FEngine) {
    Release();
    if (!FDefaultEngine) FEngine->RemoveFreeNotification(this);
  }
  FEngine = Value;
  if (Value) Value->FreeNotification(this);
}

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
  // The wish to be monitored is kept only when the engine has a monitor engine; Open passes it on
  // when it creates the buffer. A buffer that is there already is told on the next line.
  FMonitor = Value && FEngine && FEngine->MonitorEngine();
  if (FEngine && FBuffer) FEngine->SetMonitorAudible(FBuffer, Value);
}

// 16384 leaves the level alone: ProcessBlock skips the gain step at that value.
void TVIRurerFileChannel::SetPreAmp(int32_t Value) { FPreAmp = std::clamp(Value, 0, 32768); }

void TVIRurerFileChannel::SetLooping(bool Value) {
  // Changing the loop settings starts the count again; DecodeData then carries FLoopsLeft from one
  // read to the next.
  FLooping = Value;
  FLoopsLeft = FLoopCount;
}

void TVIRurerFileChannel::SetLoopCount(int32_t Value) {
  FLoopCount = std::max(Value, 0);
  FLoopsLeft = FLoopCount;
}

void TVIRurerFileChannel::SetFileName(const std::string& Value) {
  // The threads decode from the old file, so they have to be gone before the base class changes
  // it.
  if (Value != GetFileName()) Release();
  TMMEnhancedAudioFile::SetFileName(Value);
  DoChange();
}

void TVIRurerFileChannel::DoChange() {
  Release();
  FRangeStart = 0;
  // -1 stands for no end: the range then runs to the end of the file.
  FRangeEnd = -1;
  FPositionBase = 0;
  if (OnChange) OnChange(this);
}

bool TVIRurerFileChannel::OnMainThread() const { return GetCurrentThreadId() == MainThreadID; }

void TVIRurerFileChannel::Post(UINT Msg) {
  // The message comes back through EngineMessage; without an engine it is dropped.
  if (FEngine) EnginePostToChannel(FEngine->Window(), Msg, this);
}

// ---------------------------------------------------------------------------------
// Opening and releasing.

void TVIRurerFileChannel::Open() {
  // A channel without an engine borrows the default one, and FDefaultEngine reminds Release to
  // hand it back.
  if (!FEngine) {
    FEngine = GetDefaultEngine(Owner());
    FDefaultEngine = true;
  }
  // FBuffer marks an open channel, so calling Open again does nothing.
  if (!FEngine || IsEmpty() || FBuffer) return;
  FEngine->Open();
  const WAVEFORMATEX* F = PWaveFormat();
  // The length is in milliseconds; 125 is the shortest that gives one block below.
  const int32_t L = std::max(EngineSettings.BufferLength, 125);
  if (L != FLastLength) {
    FAllocator->FreeUnused();
    FLastLength = L;
  }
  // One block for each 125 ms. With 500 ms of 16-bit stereo at 44100 Hz there are 4 blocks of
  // 22050 bytes, rounded up to 22052 for whole frames, which makes a buffer of 88208 bytes.
  FBlocks = std::max(L * 8 / 1000, 1);
  const int32_t Align = std::max<int32_t>(F->nBlockAlign, 1);
  int32_t Block = int32_t(int64_t(F->nSamplesPerSec) * L * Align / 1000 / FBlocks);
  // With an equalizer a block holds a whole number of FFT lengths, counted at 2 bytes a sample,
  // because the filter is opened with the block as its buffer size.
  if (FEqualizer)
    Block = RoundUpTo(Block, F->nChannels * FEqualizer->FFTLength() * 2);
  else
    Block = RoundUpTo(Block, Align);
  FWriteBlock = Block;
  FBufferBytes = Block * FBlocks;
  FLoadIndex = 0;
  for (auto& D : FLoad) D = TLoadBuffer{};
  // A fifth of the load-ahead time for each of the five buffers, cut down to whole write blocks
  // but never below one. In the example above, 5 seconds give 176400 bytes, which is 7 blocks or
  // 154364 bytes.
  FLoadBytes = int32_t(int64_t(F->nSamplesPerSec) * EngineSettings.LoadAhead * Align / 5);
  FLoadBytes = std::max(FLoadBytes / FWriteBlock, 1) * FWriteBlock;
  for (auto& D : FLoad) {
    D.Data = static_cast<char*>(FAllocator->AllocKeep(0, uint32_t(FLoadBytes)));
    if (!D.Data) throw EOutOfMemory("Out of memory");
    D.Capacity = FLoadBytes;
  }
  // MPEG data is decoded in pieces, so part of a load buffer can be played while the rest is still
  // being decoded; other types fill it in one read.
  FDecodeChunk = GetFileType() == ftMpeg ? 65536 : FLoadBytes;

  FBlock = std::make_shared<TMMFileBlock>();
  auto* Load = TThread::Create<TMMFileLoadThread>(this, FBlock);
  auto* Play = TThread::Create<TMMFileNotiyThread>(this, FBlock);
  // Kept because Release and ResetLoadBuffers must not wait for the thread they are running on.
  // Both threads stay suspended until Resume at the end, when everything they use exists.
  FLoadThreadID = Load->ThreadID();
  FPlayThreadID = Play->ThreadID();
  try {
    DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0x1C1E0, DWORD(FBufferBytes), 0, const_cast<WAVEFORMATEX*>(F)};
    bool Notify = true;
    HRESULT R = FEngine->CreateBuffer(&Desc, FBuffer, FMonitor);
    if (R != 0) {
      // A device that refuses the full description gets a second try with one flag less; the
      // channel then works from the timer instead of position notifications.
      Desc.dwFlags &= ~DWORD(0x100);
      Notify = false;
      R = FEngine->CreateBuffer(&Desc, FBuffer, FMonitor);
    }
    DSCheck(R);
    if (Notify) {
      std::vector<DSBPOSITIONNOTIFY> N(static_cast<size_t>(FBlocks));
      // One notification at the end of each block, all setting the same event. The last offset
      // would equal the buffer size and lie outside the buffer, so it is moved back one byte:
      // 22052, 44104, 66156 and 88207 in the example.
      for (int32_t K = 0; K < FBlocks; ++K) N[size_t(K)] = {DWORD((K + 1) * FWriteBlock), FBlock->PlayEvent()};
      N.back().dwOffset -= 1;
      Notify = LayerBSetNotification(FBuffer, FBlocks, N.data(), &FNotify) == 0;
      if (!Notify) FNotify = nullptr;
    }
    if (!Notify) {
      timeBeginPeriod(1);
      // Ticks twice per block, so a finished block is noticed within half its length; with 22052
      // bytes at 176400 bytes a second that is about every 62 ms.
      FTimerID = timeSetEvent(UINT(std::max(WaveBytesToMs(F, FWriteBlock / 2), 1)), 1, FilePlayTimer,
                              reinterpret_cast<DWORD_PTR>(FBlock.get()), TIME_PERIODIC);
    }
    if (EngineSettings.UseTempo && FUseTempo) {
      FTempoState = TempoCreate(F);
      if (FTempoState) {
        // Sized for the most source data that a whole sound buffer can ask for; ReadOutput throws
        // when a request needs more.
        FStretchSize = TempoMaxOutputSize(FTempoState, FBufferBytes);
        FStretch = static_cast<char*>(FAllocator->AllocKeep(0, uint32_t(FStretchSize)));
      }
    }
    if (EngineSettings.UseBPM && FUseBPM) {
      FBPM = new TMMBPM(int32_t(F->nSamplesPerSec));
      FBPM->SetBPMRange(FBPMRange);
    }
  } catch (...) {
    // The threads are still suspended here. Closing has to be set before they are resumed, so that
    // they leave their loops at once and set the done events that Release waits for.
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
  // The new buffer knows nothing of the channel's settings, so volume, panning and tempo are
  // applied again; the pitch starts from 0 on each opening.
  SetVolumeAndPan(FVolume, FPanning);
  SetPitch(0);
  SetTempo(FTempo);
  // Drop-outs are handled unless the device is emulated under a driver that reports it.
  const std::string Short = FEngine->GetDriver()->DriverShort();
  FDropOuts = !FEngine->GetCaps()->EmulDriver() || (Short != "DS" && Short != "KERNEL");
  FEngine->AddFileChannel(this);
  // Both thread objects free themselves at their end, so the pointers are not used after this.
  Load->Resume();
  Play->Resume();
}

void TVIRurerFileChannel::Release() {
  // FBlock alone is enough to get in, because Open also comes here after a failure that left no
  // sound buffer.
  if (FEngine && (FBuffer || FBlock)) {
    Stop();
    {
      TMMSectionLock D(&FDataLock);
      FEngine->RemoveFileChannel(this);
      if (FNotify) LayerBFreeNotification(FBuffer, &FNotify);
      // Before the block is dropped, since the timer callback reads it through a bare pointer.
      if (FTimerID) {
        timeKillEvent(FTimerID);
        timeEndPeriod(1);
        FTimerID = 0;
      }
      FEngine->FreeBuffer(FBuffer);
    }
    // The local reference keeps the events alive after FBlock is reset below.
    if (std::shared_ptr<TMMFileBlock> Block = FBlock) {
      Block->Closing = true;
      SetEvent(Block->Wake());
      const DWORD Me = GetCurrentThreadId();
      bool Ended = true;
      // A handler that runs on one of the two threads may release the channel, and that thread
      // cannot wait for its own end. The wait stands left of the && so that the second one is made
      // even if the first gave up.
      if (Me != FLoadThreadID) Ended = EngineWaitThreadEnd(Block->LoadDone(), "File channel load") && Ended;
      if (Me != FPlayThreadID) Ended = EngineWaitThreadEnd(Block->PlayDone(), "File channel play") && Ended;
      // Code that holds either lock may be using FBlock, so it is reset under both, play lock
      // first as elsewhere.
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
    FStretchSize = 0;
    TempoFree(FTempoState);
    delete FBPM;
    FBPM = nullptr;
  }
  if (FDefaultEngine) {
    TVIRurerEngine* E = FEngine;
    // Cleared before the engine is handed back, so nothing that runs during the hand-back still
    // finds it here.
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
  // One request to the decoding chain. The loop state travels in the header: LoopsLeft goes in, is
  // counted by the reader and is taken back afterwards, so a loop count holds across any number of
  // reads.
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
    // The main thread's caller gets the exception. On other threads it becomes a read error with
    // no data, which ends the loading and is reported by Stop.
    if (OnMainThread()) throw;
    FReadError = true;
    return 0;
  }
  FLoopsLeft = Header.LoopsLeft;
  const int32_t Got = int32_t(Header.dwBytesRecorded);
  assert(Got <= Bytes);
  // The beat counter is fed 16-bit data only, and nothing while stopping or seeking.
  if (FBPM && PWaveFormat()->wBitsPerSample == 16 && !FStopping && !FSeekMode && Got > 0) {
    if (PWaveFormat()->nChannels == 2)
      FBPM->AddStereoData(Buffer, Got);
    else
      FBPM->AddMonoData(Buffer, Got);
  }
  // A read that brought nothing never promises more, so callers that loop on this flag come to an
  // end.
  if (MoreData) *MoreData = More && Got > 0;
  return std::clamp(Got, 0, Bytes);
}

void TVIRurerFileChannel::LoadRound(TMMFileBlock& Block) {
  // Raised before FLoadReady is tested. ResetLoadBuffers does the reverse, clearing FLoadReady and
  // then waiting for this flag, so it does not overlook a round that is just starting.
  FLoadBusy = true;
  // The event is manual, and resetting it at the start means that a request made during the round
  // leads to another round.
  ResetEvent(Block.Load());
  if (FPreload && !FEndFound && !FStopping && FLoadReady) {
    for (int K = 0; K < 5 && !FStopping && FLoadReady && !Block.Closing; ++K) {
      TLoadBuffer& D = FLoad[K];
      {
        TMMSectionLock L(&FDataLock);
        // A buffer is filled when it is empty or has been read to its end and is not the one being
        // read now.
        const bool FullyRead = D.ReadPos >= D.Loaded && K != FLoadIndex;
        const bool Fresh = D.Loaded == 0;
        if (!(FullyRead || Fresh || D.Refill)) continue;
        // -1 means being filled. GetData takes a short buffer as final only when State is 0 again.
        D.State = -1;
        if (D.Refill)
          D.Refill = 0;
        else
          D.Loaded = D.ReadPos = 0;
      }
      while (D.Loaded < D.Capacity && !FEndFound && !FStopping && FLoadReady) {
        const int32_t Want = std::min(FDecodeChunk, D.Capacity - D.Loaded);
        bool More = false;
        // Decoding runs without the data lock, so the play thread can copy what is loaded already.
        // Loaded is raised under the lock once the bytes are in place, and a reader never sees a
        // part that is not decoded yet.
        const int32_t Got = DecodeData(D.Data + D.Loaded, Want, &More);
        {
          TMMSectionLock L(&FDataLock);
          D.Loaded += Got;
        }
        // A short read, no more data or a read error ends the title's loading. While stopping, a
        // short read means only that the round was cut off.
        if ((Got < Want || !More || FReadError) && !FStopping) {
          FEndFound = true;
          LogMessage("Found End...");
        }
        if (OnLoading) OnLoading(this);
        bool Early;
        {
          TMMSectionLock L(&FDataLock);
          // During the first four buffer lengths each decoded piece wakes the play thread, which
          // tops up the sound buffer without waiting for the next block to finish.
          Early = FPlayed < 4 * int64_t(FBufferBytes);
        }
        if (Early && FPlaying && !FPaused && !FSeekMode) SetEvent(Block.PlayEvent());
        if (FEndFound) break;
      }
      {
        TMMSectionLock L(&FDataLock);
        D.State = 0;
      }
      if (!FStopping) Sleep(0);
    }
  }
  FLoadBusy = false;
}

int32_t TVIRurerFileChannel::GetData(char* Buffer, int32_t Bytes) {
  // Without preloading the caller decodes directly and the load buffers stay out of it.
  if (!FPreload) return DecodeData(Buffer, Bytes);
  int32_t Done = 0;
  // Limits the wait for the load thread. Running into it sets FStarved, which Stop reports as a
  // read error.
  const int64_t GiveUp = ClockNow() + int64_t(5000) * 1000000;
  while (Done < Bytes) {
    {
      TMMSectionLock L(&FDataLock);
      TLoadBuffer& D = FLoad[FLoadIndex];
      const int32_t Avail = D.Loaded - D.ReadPos;
      const bool Full = D.Loaded >= D.Capacity && D.State == 0;
      // Data is taken when the buffer can serve the whole rest of the request, or when no more
      // will be added to it. If 22052 bytes are wanted and a full buffer has 10000 left, those are
      // copied, the index moves on, and the next buffer supplies the other 12052 once it holds
      // them.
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
          // The five buffers form a ring, and each emptied one asks the load thread for a refill
          // until the end of the file has been found.
          FLoadIndex = (FLoadIndex + 1) % 5;
          if (!FEndFound && FBlock) SetEvent(FBlock->Load());
        }
        continue;
      }
    }
    // A stop or seek ends the wait quietly with whatever was copied. The pause below is outside
    // the lock, or the load thread could not publish its data.
    if (FStopping || ClockNow() >= GiveUp) {
      if (!FStopping) FStarved = true;
      break;
    }
    Sleep(1);
  }
  return Done;
}

int32_t TVIRurerFileChannel::ReadOutput(char* Buffer, int32_t Bytes) {
  if (!FTempoState) return GetData(Buffer, Bytes);
  // Here the call answers how many source bytes it takes to produce Bytes of output; the result is
  // cut to Bytes because the block has no room for more.
  const int32_t Need = TempoOutputSize(FTempoState, Bytes);
  if (Need > FStretchSize) throw Exception("StretchBuffer to small !!!");
  const int32_t Got = GetData(FStretch, Need);
  return std::min(TempoProcess(FTempoState, FStretch, Buffer, Got), Bytes);
}

int32_t TVIRurerFileChannel::ReadBlock(char* Buffer, int32_t Bytes, bool SkipSilence) {
  // Reads straight from the decoder, past the load buffers, so it is used while the load thread is
  // idle: to fill the buffer before a start and to throw data away up to an offset.
  int32_t Got = 0;
  while (Got < Bytes) {
    bool More = false;
    const int32_t N = DecodeData(Buffer + Got, Bytes - Got, &More);
    if (N <= 0) break;
    int32_t Keep = N;
    if (SkipSilence) {
      int32_t Offset = -1;
      // Leading silence is cut, and FPositionBase moves on by the bytes dropped so that positions
      // still match the file. If 1000 bytes are read and sound begins at 400, the base rises by
      // 400, 600 bytes move to the front, and the loop reads another 400.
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
  // The order is fixed: normalizing gain, pre-amplifier, equalizer, automatic gain. Formats other
  // than 16 bits pass through untouched.
  if (FNormalizeGain != 1.0) {
    auto* S = reinterpret_cast<int16_t*>(Block);
    // Clamped rather than wrapped: 30000 at a gain of 1.5 gives 45000 and is stored as 32767.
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
  // Called once the chain is open and before the first block is processed; Stop calls the
  // counterpart CloseProcessors.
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
  // Used wherever the sound jumps, so that history from the old place does not colour the new one.
  if (FEqualizer) FEqualizer->ResetFilter();
  if (FAGC) FAGC->ResetHistory();
}

bool TVIRurerFileChannel::Prefill() {
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  // The whole buffer is filled before the start, so playing begins with the full length in
  // reserve.
  if (LayerBLock(FBuffer, 0, DWORD(FBufferBytes), &P1, &L1, &P2, &L2, 0) != 0) {
    Release();
    throw EVIRurerEngineError("DirectSoundBuffer Lock failed");
  }
  // Silence is skipped only at the very start of the title; from a cue point or a range start the
  // caller expects the exact place.
  const bool Skip = EngineSettings.SkipSilence && FRecord.Position == 0 && FRecord.Offset == 0 && FRangeStart <= 0;
  auto* Data = static_cast<char*>(P1);
  const int32_t Got = ReadBlock(Data, int32_t(L1), Skip);
  {
    TMMSectionLock D(&FDataLock);
    // The title is shorter than the buffer. FWrittenAtEnd is the count of real bytes, and
    // WriteBuffer ends the title when FPlayed reaches it.
    if (Got < int32_t(L1)) {
      PcmFillSilence(PWaveFormat(), Data + Got, int32_t(L1) - Got);
      FEndFound = true;
      FFileDone = true;
      FWrittenAtEnd = Got;
      LogMessage("File reading done...");
    }
    ProcessBlock(Data, int32_t(L1));
    FWritten = L1;
    // The buffer is full, so the next write goes to its start again.
    FWritePos = 0;
    FPlayed = 0;
    FSourcePlayed = 0;
    FLastCursor = 0;
  }
  FEngine->WriteMonitorCopy(FBuffer, 0, L1, P1);
  LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
  return Got > 0;
}

void TVIRurerFileChannel::StartLoading() {
  // Set before the event, or the load thread could wake, find loading not ready and use up the
  // request.
  FLoadReady = true;
  if (FBlock) SetEvent(FBlock->Load());
}

void TVIRurerFileChannel::ResetLoadBuffers() {
  // The order matters: forbid new work, withdraw the request, wait for a running round, and only
  // then empty the buffers. On the load thread itself the wait is left out, as it would be waiting
  // for its own round.
  FLoadReady = false;
  if (FBlock) ResetEvent(FBlock->Load());
  if (GetCurrentThreadId() != FLoadThreadID) {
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

// ---------------------------------------------------------------------------------
// Starting and stopping.

void TVIRurerFileChannel::PlayFrom(const TMMCuePoint& Record) {
  Open();
  if (!FEngine || !FEngine->GetOpened() || !FBuffer) return;
  // Already prepared. This lets DoPlay use a buffer that an earlier Preload or JumpToCuePoint has
  // filled.
  if (FChainOpen) return;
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
  // Positions are counted in bytes of the file's wave format from here on; the played bytes are
  // added to this base.
  FPositionBase = int64_t(Record.Position) + Record.Offset;
  FRecord = Record;
  OpenChain(FDecodeChunk);
  StartChain();
  FChainOpen = true;
  OpenProcessors();
  // The file is positioned by milliseconds, so the remaining bytes up to the offset are decoded
  // and thrown away.
  if (Record.Position > 0 && Record.Offset > 0) {
    std::vector<char> Drop(size_t(Record.Offset));
    ReadBlock(Drop.data(), Record.Offset, false);
  }
  // Nothing is loaded ahead when the first read brought no data or failed.
  if (Prefill() && !FReadError) StartLoading();
}

void TVIRurerFileChannel::Preload() {
  if (IsEmpty()) return;
  // Playing starts wherever the file stands now, counted from the start of the range.
  PlayFrom(TMMCuePoint{MsToBytes(GetFilePos()), 0, 0, 0});
}

void TVIRurerFileChannel::DoPlay(bool WithPosition) {
  Open();
  if (!FEngine || !FEngine->GetOpened() || !FBuffer) return;
  if (FPlaying && !FPaused) return;
  // A paused channel still has its chain, buffer and loaded data, so it goes on without new
  // preparation.
  const bool WasPaused = FPaused.load();
  if (!WasPaused) Preload();
  if (!FChainOpen) return;
  FEngine->Start();
  if (!WasPaused) {
    FEngine->ResetBuffer(FBuffer);
    FEngine->SetBufferPosition(FBuffer, 0);
    TMMSectionLock D(&FDataLock);
    // The buffer was filled from offset 0, so the cursor and both counters have to start there
    // too.
    FPlayed = FSourcePlayed = 0;
    FLastCursor = 0;
  } else if (WithPosition) {
    GetPositionRecord(FRecord);
  }
  // A glide down to -100 leaves the rate at its lowest value; a new start goes back to the file's
  // own rate.
  if (FPitch <= -100) {
    FFrequency = PWaveFormat()->nSamplesPerSec;
    FPitch = 0;
    SetBothFrequencies(FFrequency);
  }
  FStopping = false;
  FPaused = false;
  SetVolumeAndPan(FVolume, FPanning);
  // The buffer plays in a loop without end, and WriteBuffer replaces what has been heard.
  DSCheck(FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING));
  FPlaying = true;
  FBlock->Writing = true;
  StartLoading();
}

void TVIRurerFileChannel::Pause() {
  if (!FPlaying || FPaused) return;
  // FPlaying stays true, and position, chain and loaded data are kept for DoPlay to go on with.
  FPaused = true;
  if (FBlock) FBlock->Writing = false;
  FEngine->StopBuffer(FBuffer);
}

void TVIRurerFileChannel::Stop() {
  if (!FChainOpen) return;
  {
    TMMSectionLock P(&FPlayLock);
    // Tested again under the lock: when two threads stop at the same time, the second finds the
    // chain closed and the end is reported once.
    if (!FChainOpen) return;
    FFinished = true;
    FEndFound = true;
    if (FBlock) FBlock->Writing = false;
    if (FBuffer) FEngine->StopBuffer(FBuffer);
    FPlaying = false;
    FPaused = false;
    {
      TMMSectionLock D(&FDataLock);
      FPositionBase = 0;
      FPitchTicks = 0;
      FFadeTicks = 0;
    }
    // The load thread must be out of the decoder before the chain is stopped and closed beneath
    // it.
    ResetLoadBuffers();
    StopChain();
    CloseChain();
    FChainOpen = false;
    CloseProcessors();
  }
  // Errors and the end are reported after this routine has left its lock. On the main thread the
  // handlers run directly; from other threads a message goes through the engine's window to
  // EngineMessage.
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

// A paused channel counts as playing, since Pause leaves FPlaying set.
bool TVIRurerFileChannel::GetPlaying() { return FChainOpen && !FStopping && FLoadReady && FPlaying; }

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
  // A quick look without the lock; the test is repeated inside because a stop may have run in
  // between.
  if (!FPlaying || FStopping || FPaused || FSeekMode || FFinished || !FBuffer) return;
  if (Refresh) {
    // A refresh may not hold up its caller, so it gives way when the lock is taken; the play
    // thread waits for it.
    if (!FPlayLock.TryEnter()) return;
  } else {
    FPlayLock.Enter();
  }
  // Leaves the lock on every way out, exceptions included.
  struct TLeave {
    TMMCriticalSection& S;
    ~TLeave() { S.Leave(); }
  } Leave{FPlayLock};
  if (!FPlaying || FFinished || !FBuffer) return;
  {
    TMMSectionLock D(&FDataLock);
    DWORD Cursor = 0, Write = 0;
    if (LayerBGetPosition(FBuffer, &Cursor, &Write) != 0) return;
    // The distance the cursor has moved, with the wrap at the buffer's end: from 80000 to 5000 in
    // a buffer of 88208 bytes is 13208. A full lap between two calls cannot be seen, so calls have
    // to come more often than that.
    int32_t Played = int32_t(Cursor) >= FLastCursor ? int32_t(Cursor) - FLastCursor
                                                     : FBufferBytes + int32_t(Cursor) - FLastCursor;
    Played = std::min(Played, FBufferBytes);
    FPlayed += Played;
    // Two counts are kept: FPlayed in bytes of the sound buffer, FSourcePlayed in bytes of the
    // file, which differ under a changed tempo.
    FSourcePlayed += StretchedBytes(Played);
    FLastCursor = int32_t(Cursor);
  }
  if (!Refresh) GlideStep();
  // The glide step may have ended in silence and stopped the channel.
  if (!FPlaying || FFinished) return;
  // FWritten less FPlayed is what is still queued. With 60000 of 88208 bytes queued, 28208 are
  // free, which is one block of 22052. The limit on the right spreads the filling of long buffers
  // over several calls: at 3000 ms a call is held to about a third.
  const int32_t Free = int32_t(std::max<int64_t>(FBufferBytes - (FWritten - FPlayed), 0));
  int32_t ToWrite = std::min(Free / FWriteBlock * FWriteBlock, FBufferBytes / std::max(FLastLength / 1000, 1));
  bool Restart = false;
  // Less than one block is queued though the file has more: a drop-out. Playing on would repeat
  // old sound, so the buffer is stopped, emptied and filled anew from offset 0.
  if (FWritten - FPlayed < FWriteBlock && !FEndFound && !FFileDone) {
    if (FDropOuts) {
      FEngine->StopBuffer(FBuffer);
      FEngine->SetBufferPosition(FBuffer, 0);
      ResetProcessors();
      TMMSectionLock D(&FDataLock);
      LogMessage(Format("Drop-out: NumToWrite %d Written %d Played %d Queued %d", ToWrite, int32_t(FWritten),
                        int32_t(FPlayed), int32_t(FWritten - FPlayed)));
      // The queued rest is skipped, so the base moves past the played and the queued bytes and the
      // position does not jump back when the counters are cleared.
      FPositionBase += FSourcePlayed + StretchedBytes(int32_t(std::max<int64_t>(FWritten - FPlayed, 0)));
      FWritePos = 0;
      FPlayed = FWritten = FSourcePlayed = 0;
      FPreload = true;
      FLastCursor = 0;
      ToWrite = FBufferBytes;
      Restart = true;
      ResetEvent(FBlock->PlayEvent());
    }
  }
  // The handler is called outside the data lock.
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
      auto* Data = static_cast<char*>(P1);
      // The handler is called before the new data goes into the block.
      DoBufferDone(FWritePos, Data, int32_t(L1));
      const int32_t Got = FFileDone ? 0 : ReadOutput(Data, int32_t(L1));
      TMMSectionLock D(&FDataLock);
      if (Got < int32_t(L1)) {
        if (!FFileDone) {
          FFileDone = true;
          // FWritten does not include this block yet, so the sum is the exact count at which the
          // title's sound ends; the rest of the block is silence.
          FWrittenAtEnd = FWritten + Got;
          LogMessage("File reading done...");
        }
        PcmFillSilence(PWaveFormat(), Data + Got, int32_t(L1) - Got);
      }
      ProcessBlock(Data, int32_t(L1));
      FEngine->WriteMonitorCopy(FBuffer, DWORD(FWritePos), L1, P1);
      LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
      FWritten += L1;
      FWritePos = (FWritePos + int32_t(L1)) % FBufferBytes;
      ToWrite -= int32_t(L1);
    }
  } else {
    // The buffer keeps looping after the last data, so played blocks are overwritten with silence
    // until the cursor has passed the title's end.
    while (ToWrite > 0) {
      void *P1 = nullptr, *P2 = nullptr;
      DWORD L1 = 0, L2 = 0;
      if (LayerBLock(FBuffer, DWORD(FWritePos), DWORD(FWriteBlock), &P1, &L1, &P2, &L2, 0) != 0) {
        FFinished = true;
        StopFromThread();
        return;
      }
      PcmFillSilence(PWaveFormat(), P1, int32_t(L1));
      FEngine->WriteMonitorCopy(FBuffer, DWORD(FWritePos), L1, P1);
      LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
      TMMSectionLock D(&FDataLock);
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
  // Only now does the buffer hold new data from its start.
  if (Restart) FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING);
}

void TVIRurerFileChannel::StopFromThread() { Stop(); }

// ---------------------------------------------------------------------------------
// Positions.

int64_t TVIRurerFileChannel::GetPosition(bool InSeekMode) {
  // Not playing, the base alone is the position; Seek has set it, and Stop puts it back to 0.
  if (!FBuffer || !FPlaying) return FPositionBase;
  (void)InSeekMode;
  TMMSectionLock D(&FDataLock);
  DWORD Cursor = 0, Write = 0;
  LayerBGetPosition(FBuffer, &Cursor, &Write);
  // Adds what has been heard since the last write, but leaves FLastCursor alone: the counting
  // belongs to WriteBuffer, and these bytes would otherwise be lost to it.
  int32_t Played = int32_t(Cursor) >= FLastCursor ? int32_t(Cursor) - FLastCursor
                                                   : FBufferBytes + int32_t(Cursor) - FLastCursor;
  Played = std::min(Played, FBufferBytes);
  int64_t Pos = StretchedBytes(Played) + FSourcePlayed + FPositionBase;
  const int64_t Range = MsToBytes(GetRangeLength());
  // The count runs on when the title loops, so it is folded back into the range.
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
  // The file counts from its own start and the channel from the start of the range, hence the sum.
  TMMCustomAudioFile::SetPosition(int32_t(WaveBytesToMs(PWaveFormat(), int32_t(FPositionBase))) + FRangeStart);
}

void TVIRurerFileChannel::SetRangeStart(int32_t Ms) {
  if (IsEmpty()) {
    FRangeStart = 0;
    FRangeEnd = -1;
    return;
  }
  // The range is fixed while the channel is open.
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
  // After the new play length is set, so the start cannot lie behind the new end.
  FRangeStart = std::clamp(FRangeStart, 0, std::max(PlayLength(), 0));
}

int32_t TVIRurerFileChannel::GetRangeLength() { return std::max(PlayLength() - FRangeStart, 0); }

void TVIRurerFileChannel::SeekTo(int32_t Ms) {
  try {
    // A failed seek is not reported; a caller that needs the true place asks GetFilePos, as Seek
    // does.
    TMMCustomAudioFile::SetPosition(Ms + FRangeStart);
  } catch (const Exception&) {
    // the position stays where the file left it
  }
}

int32_t TVIRurerFileChannel::GetFilePos() { return std::max(TMMCustomAudioFile::GetPosition() - FRangeStart, 0); }

void TVIRurerFileChannel::Seek(int32_t Ms) {
  if (!FEngine || IsEmpty()) return;
  TMMSectionLock P(&FPlayLock);
  // Makes the load and write routines give up early, so the decoder is free for the move.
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
  // The file may not be moved while a load round still reads from it.
  ResetLoadBuffers();
  SeekTo(Ms);
  {
    TMMSectionLock D(&FDataLock);
    // Taken back from the file instead of from Ms, since the seek may have failed or landed beside
    // the wanted place.
    FPositionBase = MsToBytes(GetFilePos());
    FPlayed = FSourcePlayed = FWritten = 0;
    FLastCursor = 0;
  }
  FEndFound = false;
  FFileDone = false;
  FFinished = false;
  FPreload = true;
  DoSeekDone();
  if (FBuffer && FChainOpen) {
    FEngine->SetBufferPosition(FBuffer, 0);
    FRecord = TMMCuePoint{int32_t(FPositionBase), 0, 0, 0};
    if (WasPlaying) {
      // Nothing to read at the new place means that the buffer is not started again.
      if (Prefill()) {
        DSCheck(FEngine->PlayBuffer(FBuffer, 0, 0, DSBPLAY_LOOPING));
        SetVolumeAndPan(FVolume, FPanning);
        FBlock->Writing = true;
        FStopping = false;
        StartLoading();
      }
    }
  }
  FStopping = false;
}

void TVIRurerFileChannel::JumpToCuePoint(const TMMCuePoint& Record, bool EndLoop) {
  (void)EndLoop;  // loops over the cue block are not kept yet
  if (!FChainOpen || !FBuffer) return;
  ResetLoadBuffers();
  TMMSectionLock P(&FPlayLock);
  FStopping = true;
  if (FBlock) FBlock->Writing = false;
  FEngine->StopBuffer(FBuffer);
  FEngine->SetBufferPosition(FBuffer, 0);
  ResetProcessors();
  if (FBPM) FBPM->Hold();
  if (FBlock) ResetEvent(FBlock->PlayEvent());
  // The channel ends up prepared but not playing. A following DoPlay finds the chain open, skips
  // its own preparation and starts the buffer filled here.
  FPlaying = false;
  FPaused = false;
  FPreparePending = true;
  PrepareFromRecord(Record, FBufferBytes,
                    EngineSettings.SkipSilence && Record.Position == 0 && Record.Exact == 0 && FRangeStart <= 0);
  FStopping = false;
  StartLoading();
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
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (LayerBLock(FBuffer, 0, DWORD(Bytes), &P1, &L1, &P2, &L2, 0) != 0) {
    FPreparePending = false;
    throw EVIRurerEngineError("DirectSoundBuffer Lock failed");
  }
  SeekTo(WaveBytesToMs(F, Record.Position));
  {
    TMMSectionLock D(&FDataLock);
    FPositionBase = int64_t(Record.Position) + std::max(Record.Offset, 0);
  }
  auto* Data = static_cast<char*>(P1);
  // An exact record starts 125 ms into its decoding, then at its offset.
  int32_t Drop = std::max(Record.Offset, 0);
  if (Record.Exact != 0 && Record.Position > 0) Drop += WaveMsToBytes(F, 125);
  // The sound buffer itself serves as scratch space for the dropped data, which the real data then
  // overwrites.
  while (Drop > 0) {
    const int32_t N = ReadBlock(Data, std::min(Drop, int32_t(L1)), false);
    if (N <= 0) break;
    Drop -= N;
  }
  // ReadBlock moves the base only when it drops silence, so a changed base tells that some was
  // skipped; the ramp is applied only when none was.
  const int64_t BaseBefore = FPositionBase;
  int32_t Got = ReadBlock(Data, int32_t(L1), SkipSilence);
  const bool Skipped = FPositionBase != BaseBefore;
  {
    TMMSectionLock D(&FDataLock);
    if (Got < int32_t(L1)) {
      PcmFillSilence(F, Data + Got, int32_t(L1) - Got);
      FEndFound = true;
      FFileDone = true;
      FWrittenAtEnd = Got;
    }
    ProcessBlock(Data, int32_t(L1));
    if (!Skipped) EngineApplyRamp(F, Data, int32_t(L1), true);
    FWritten = L1;
    FWritePos = int32_t(L1) % FBufferBytes;
    FPlayed = FSourcePlayed = 0;
    FLastCursor = 0;
  }
  FEngine->WriteMonitorCopy(FBuffer, 0, L1, P1);
  LayerBUnlock(FBuffer, P1, L1, P2, L2, -1);
  FPreparePending = false;
}

void TVIRurerFileChannel::GetPositionRecord(TMMCuePoint& Record) {
  if (!FChainOpen) {
    Record = TMMCuePoint{0, 0, 0, 0};
    return;
  }
  Record = FRecord;
}

// ---------------------------------------------------------------------------------
// Levels and displays.

void TVIRurerFileChannel::GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight,
                                    int32_t& OutLeft, int32_t& Peak) {
  // All six values stay 0 unless the channel can be heard.
  int32_t V[6] = {0, 0, 0, 0, 0, 0};
  if (FPlaying && !FPaused && !FMuted && !FStopping)
    ChannelBufferLevels(FEngine, FDataLock, FBuffer, PWaveFormat(), FVolume, FPanning, false, V);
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
  DWORD Cursor = 0, Write = 0;
  if (LayerBGetPosition(FBuffer, &Cursor, &Write) != 0) return;
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  // A stretch over the buffer's end comes in two parts: 10000 bytes from 80000 in a buffer of
  // 88208 are 8208 and then 1792. What is not filled stays zero from the memset.
  if (LayerBLock(FBuffer, Cursor, DWORD(std::min(Bytes, FBufferBytes)), &P1, &L1, &P2, &L2, 0) != 0) return;
  if (P1) std::memcpy(Buffer, P1, L1);
  if (P2) std::memcpy(static_cast<char*>(Buffer) + L1, P2, L2);
  LayerBUnlock(FBuffer, P1, L1, P2, L2, 0);
}

int32_t TVIRurerFileChannel::GetAGCValue(int32_t Kind, bool Flag) {
  // With nothing to measure, kinds 2 and 3 rest at 32768 and the others at 0.
  if (!FPlaying || FPaused || FSeekMode || FMuted || FStopping || !FAGC) return Kind == 2 || Kind == 3 ? 32768 : 0;
  const int32_t Frame = int32_t(GetPositionBytes() / std::max<int32_t>(PWaveFormat()->nBlockAlign, 1));
  return FAGC->GetMeter(Kind, Frame, Flag);
}

int32_t TVIRurerFileChannel::GetLoadPercent() {
  if (!FBuffer || !FPreload || FLoadBytes <= 0) return 0;
  TMMSectionLock D(&FDataLock);
  int64_t Held = 0;
  // 100 means that all five buffers are full and unread; two full and one half read give 50.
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
  // Turns bytes of output into bytes of the file, in whole frames. At a tempo of 5, 1000 bytes
  // stand for 1050, cut to 1048 with 4-byte frames.
  return int32_t(std::trunc(N * (FTempo + 100) * 0.01)) / Align * Align;
}

void TVIRurerFileChannel::SetBothFrequencies(double Hz) {
  if (FEngine && FBuffer) FEngine->SetBufferFrequency(FBuffer, DWORD(Hz));
}

void TVIRurerFileChannel::SetPitch(double Value) {
  FPitch = std::clamp(Value, -100.0, 400.0);
  if (!FBuffer || !PWaveFormat()) return;
  {
    TMMSectionLock D(&FDataLock);
    // Setting the pitch by hand ends a running glide.
    FPitchTicks = 0;
  }
  const double Rate = PWaveFormat()->nSamplesPerSec;
  // Base, own and engine pitch are percentages that add up: at 44100 Hz, 10 percent in all gives
  // 48510 Hz.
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
  // The reverse of SetPitch without base and engine pitch: 22050 Hz for a 44100 Hz file is -50.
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
  // -100000 leaves the volume or the panning as it is. With software volume the engine's own value
  // is added here, in hundredths of a decibel: -600 and -400 give -1000. Muting changes what the
  // buffer gets but not FVolume, so the old level returns afterwards.
  if (Volume != -100000) {
    int32_t V = Volume;
    if (FMuted || (Soft && FEngine->Muted()))
      V = -10000;
    else if (Soft)
      V = std::clamp(V + FEngine->Volume(), -10000, 0);
    FEngine->SetBufferVolume(FBuffer, V);
  }
  if (Pan != -100000) FEngine->SetBufferPan(FBuffer, Soft ? std::clamp(Pan + FEngine->Panning(), -10000, 10000) : Pan);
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
      // One tick is 25 ms on the play thread, and at least 25 are used: 2000 ms gives 80 ticks.
      // Going from 44100 to 48510 Hz then adds 55.125 Hz a tick.
      FPitchTicks = std::max(Time / 25, 25);
      FPitchStep = (FPitchTarget - FFrequency) / FPitchTicks;
    }
    // Ends the play thread's endless wait, so that it goes over to the 25 ms rhythm.
    if (FBlock) SetEvent(FBlock->Wake());
  } else {
    SetPitch(Target);
    // The lowest rate counts as standing still and ends the title.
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
      // FPitchStep carries the sign of the glide, so adding it leads to the target and taking it
      // off leads back; a step back returns its tick, which keeps the remaining way and time in
      // proportion.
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
      // The fade is shortened to the time left in the range.
      Time = int32_t(std::clamp<int64_t>(Left, 0, Time));
      FFadeTicks = std::max(Time / 25, 25);
      // The fade is linear in gain, where 65536 is full level: a volume of -600 is a gain of about
      // 32846. From 0 to -600 in 80 ticks the step is about -409.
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
    // A fade to practical silence ends the title.
    if (FVolume < -9899) {
      FFinished = true;
      Stop();
    }
  }
}

bool TVIRurerFileChannel::GlideStep() {
  // The results are gathered under the data lock and acted on after it. Stop takes the play lock
  // first and the data lock second, so calling it from inside the block could lock up against
  // another thread.
  bool PitchDone = false, FadeDone = false, StopIt = false;
  {
    TMMSectionLock D(&FDataLock);
    if (FPitchTicks > 0) {
      --FPitchTicks;
      const double Rate = PWaveFormat()->nSamplesPerSec;
      if (FPitchTicks > 0 && FFrequency > 100) {
        // On the way to the lowest rate the steps grow by 3 percent a tick once 10100 Hz is
        // reached, which shortens the tail.
        if (FPitchTarget == 100 && FFrequency <= 10100) FPitchStep *= 1.03;
        FFrequency = std::clamp(FFrequency + FPitchStep, 100.0, 100000.0);
        SetBothFrequencies(FFrequency);
        FPitch = FFrequency * 100 / Rate - FBasePitch - FEngine->Pitch() - 100;
      } else {
        // The last tick sets the target itself, so rounding from the steps leaves no remainder.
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
        // Back from gain to hundredths of a decibel: 32768 gives -6.02 dB and so -602. A gain of 0
        // has no logarithm and is taken as -110 dB, which the clamp turns into -10000.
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
