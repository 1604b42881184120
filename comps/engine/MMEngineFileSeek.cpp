// The file channel's seek mode: a short snippet at the seek position loops in the seek
// buffer while the user steps through the title.
#include "MMEngineFilePrivate.h"
#include "devices/MMDSound.h"
#include "vcl/ExtCtrls.h"
#include "wave/MMPCMSup.h"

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
  const int64_t Start = std::clamp<int64_t>((Target - WaveMsToBytes(F, 125)) / FDecodeBlock * FDecodeBlock, From, End);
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
      // Fast steps do not wait for the snippet's turn (a continuous step does).
      Again = !CD && !FContinuous &&
              ((FAccelerate && FStepCount > 20) || (!FAccelerate && FStepCount == 0 && std::abs(FSpeed) > 50));
    }
    if (Target > FSeekPos) Target = std::min(Target, std::max(SeekEnd(), FSeekPos.load()));
    FSeekTarget = Target;
    if (Target != FSeekPos) {
      // The main buffer no longer starts at the seek position.
      FPreparePending = true;
      const int64_t Offset = Target - FSnippetPos;
      const int64_t End = FSnippetPos + FSnippetLoaded;
      if ((Offset > 0 || (Offset == 0 && FSnippetPos == 0)) && Offset + 2 * int64_t(FSnippetBytes) <= FSnippetLoaded) {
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

// The last seek position: the place shown (125 ms on) at the title's end. Steps stop
// there, so a fast scan never runs on behind the title.
int64_t TVIRurerFileChannel::SeekEnd() {
  const WAVEFORMATEX* F = PWaveFormat();
  const int32_t Align = std::max<int32_t>(F->nBlockAlign, 1);
  return std::max<int64_t>(MsToBytes(GetRangeLength()) - WaveMsToBytes(F, 125), 0) / Align * Align;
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
      DSCheck(PlayMainBuffer());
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
