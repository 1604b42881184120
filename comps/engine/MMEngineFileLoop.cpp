// The file channel's loops over the cue block.
#include "MMEngineFilePrivate.h"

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
