// The file channel's loading: decoding from the cue block and the file, the load thread's
// rounds into the five load buffers, the play thread's reads from them, and reading at
// byte positions.
#include "MMEngineFilePrivate.h"
#include "dsp/MMAGC.h"
#include "dsp/MMBPM.h"
#include "dsp/MMEQ.h"
#include "dsp/MMTempo.h"
#include "wave/MMPCMSup.h"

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
  // The event first: whoever sees the round busy finds it reset.
  ResetEvent(FRoundEnded);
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
        // A read that came back after the channel let its threads go: the buffer is no
        // longer this round's.
        if (Block.Closing) break;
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
        if (Block.Closing) break;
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
  if (FChainClose.compare_exchange_strong(Left, 2)) {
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
  SetEvent(FRoundEnded);
}

// Waits on the end of a load round while Pending holds, at most 2000 ms from now; true
// when it no longer holds.
bool TVIRurerFileChannel::AwaitRoundEnd(const std::function<bool()>& Pending) {
  const int64_t Until = ClockNow() + int64_t(2000) * 1000000;
  while (Pending()) {
    const int64_t Left = Until - ClockNow();
    if (Left <= 0) return false;
    WaitForSingleObject(FRoundEnded, DWORD((Left + 999999) / 1000000));
  }
  return true;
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
  // Decoded beside the driver buffer, then copied in at once. With time stretch the
  // buffer's first bytes are stretched like all that follow them: the title's bytes are
  // read into the stretch buffer, where the cue block takes them from.
  char* Data = FScratch.data();
  const int32_t Bytes = FBufferBytes;
  int32_t Got = 0;
  if (FTempoState) {
    const int32_t Read = ReadBlock(FStretch, TempoOutputSize(FTempoState, Bytes), Skip);
    FPrefillTitleBytes = Read;
    Got = std::min(TempoProcess(FTempoState, FStretch, Data, Read), Bytes);
  } else {
    Got = ReadBlock(Data, Bytes, Skip);
  }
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

bool TVIRurerFileChannel::ResetLoadBuffers(bool Wait) {
  FLoadReady = false;
  if (FBlock) ResetEvent(FBlock->Load());
  // A round that starts after the wait finds the loading stopped and does nothing, so
  // only a round still running when the wait gives up keeps the file.
  bool Ended = true;
  if (Wait && GetCurrentThreadId() != FLoadThreadID) Ended = AwaitRoundEnd([this] { return FLoadBusy.load(); });
  TMMSectionLock D(&FDataLock);
  for (auto& B : FLoad) {
    B.Loaded = B.ReadPos = 0;
    B.State = B.Refill = 0;
  }
  FLoadIndex = 0;
  return Ended;
}

// A close that Stop left to the load thread: waited for as long as a running load round
// (which it is), and the late round's loads dropped. False when it is still pending.
bool TVIRurerFileChannel::AwaitChainClose() {
  if (FChainClose.load() == 0) return true;
  if (!AwaitRoundEnd([this] { return FChainClose.load() != 0; })) {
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
  if (ResetLoadBuffers()) return true;
  LogMessage("File channel: the load round outlasted the wait; the deck stops");
  StopDeck(false);
  return false;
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
