// The file channel's cue block (the audio after the running start) and the cue memory
// slots filled from it and from the file.
#include <utility>

#include "MMEngineFilePrivate.h"
#include "core/MMAlloc.h"
#include "wave/MMPCMSup.h"
#include "win/Memory.h"

// ---------------------------------------------------------------------------------
// The cue block: the audio after the running start, captured from the prepared driver
// buffer and the first load buffer.

bool TVIRurerFileChannel::CueBlockHolds(const TMMCuePoint& Record) const {
  // The records are compared byte for byte, so a difference in any field makes this another cue.
  // An empty block or one without a cue point never matches.
  return FCue && FCueBytes > 0 && !CueMemIsNoCuePoint(FCueRecord) &&
         std::memcmp(&FCueRecord, &Record, sizeof(TMMCuePoint)) == 0;
}

// The block's beginning is copied here, then GrowCueBlock appends what load buffer 0 already
// holds. Taking FPrefillTitleBytes resets it to -1, so a count from one prefill is not used for a
// later capture.
void TVIRurerFileChannel::CaptureCueBlock() {
  // The block holds the title's own bytes: those a stretched prefill read, else the
  // driver buffer's.
  const int32_t TitleBytes = std::exchange(FPrefillTitleBytes, -1);
  if (!FCue || !FBuffer) return;
  {
    TMMSectionLock D(&FDataLock);
    // A block that already belongs to this record is kept with its start offset. LoadCueMemory
    // leaves it so, as it sets both records from the slot's header.
    if (CueBlockHolds(FRecord)) return;
  }
  void *P1 = nullptr, *P2 = nullptr;
  DWORD L1 = 0, L2 = 0;
  if (TitleBytes >= 0) {
    P1 = FStretch;
    L1 = DWORD(TitleBytes);
  } else if (LayerBLock(FBuffer, 0, DWORD(FBufferBytes), &P1, &L1, &P2, &L2, 0) != 0) {
    return;
  }
  {
    // The driver buffer is locked before the data lock, the same order as in WriteDriver; keep it
    // that way to avoid a deadlock.
    TMMSectionLock D(&FDataLock);
    const int32_t N = P1 ? std::min(int32_t(L1), FCueSize) : 0;
    if (N > 0) std::memcpy(FCue, P1, size_t(N));
    FCueBytes = N;
    FCueLoad0 = 0;
    FCueFill = FExtendCueBuffer;
    FCueRecord = FRecord;
    // ReadBlock has added the leading silence it dropped to FPositionBase, so the origin is the
    // title position of the block's first byte.
    FCueOrigin = FPositionBase;
    FCueStart = 0;
    FCueTake = -1;
  }
  if (TitleBytes < 0) LayerBUnlock(FBuffer, P1, L1, P2, L2, 0);
  GrowCueBlock();
}

void TVIRurerFileChannel::GrowCueBlock() {
  TMMSectionLock D(&FDataLock);
  if (!FCueFill || !FCue) return;
  const TLoadBuffer& B = FLoad[0];
  // FCueLoad0 counts the bytes of load buffer 0 taken so far, so repeated calls append only new
  // ones. With 500 new bytes and a block of 1000 holding 800, 200 are copied and the filling ends.
  const int32_t N = std::min(B.Loaded - FCueLoad0, FCueSize - FCueBytes);
  if (N > 0) {
    std::memcpy(FCue + FCueBytes, B.Data + FCueLoad0, size_t(N));
    FCueBytes += N;
    FCueLoad0 += N;
  }
  if (FCueBytes >= FCueSize) FCueFill = false;
}

// Gives the title's byte position where the record's audio begins. The silence search moves the
// file, so the caller has to position it again afterwards.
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
    // If nothing more decodes before the level is reached, the origin is the end of what was read.
    if (N <= 0) return Skipped;
    int32_t Offset = -1;
    PcmFindLevel(F, Block, N, Offset, EngineSettings.SilenceLevel);
    // The offset counts from this block: 100 in the third full block gives 8192 + 100 = 8292.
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
        // -1 switches reading from the block off, so the next request goes on with the hand-over's
        // bytes or the file.
        FCueTake = -1;
        HandOver = true;
      }
    }
  }
  // Called after the data lock is released, because the hand-over decodes from the file and would
  // hold up the other threads meanwhile.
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
  // LoadCueMemory leaves -1 for a start that skips silence; finding it needs decoding, so it is
  // done only here.
  if (Origin < 0) Origin = RecordOrigin(Record);
  const int64_t End = Origin + Bytes;
  FHandOver.clear();
  FHandOverPos = 0;
  // A silent tail would match anywhere in a quiet passage and prove nothing, so the computed end
  // is used instead. An empty tail counts as silent too.
  const bool Silent = std::all_of(Tail, Tail + TailBytes, [](char C) { return C == 0; });
  if (TailBytes > 0 && !Silent) {
    const int64_t Block = FDecodeBlock;
    // The search starts two decode blocks past the computed place and steps back to nine before
    // it. With End 100000, a 256 byte tail and blocks of 4608, From runs from 108960 down to
    // 58272.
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
        // The file now stands behind the whole window, so the bytes after the match must be played
        // from FHandOver first. With 8000 bytes read and a 256 byte tail found at 3000, reading
        // goes on at 3256.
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
  // Without a match the file goes on at the position computed from the origin and the block's
  // length.
  PositionFileAt(End);
}

bool TVIRurerFileChannel::LoadCueMemory(TMMCueMemory* Slot) {
  if (!Slot || !CueMemHoldsData(*Slot) || !FCue) return false;
  {
    TMMSectionLock D(&FDataLock);
    FCueBytes = std::min(Slot->DataBytes, FCueSize);
    std::memcpy(FCue, Slot->Data, size_t(FCueBytes));
    FCueRecord = Slot->Header;
    FRecord = Slot->Header;
    // Clamped to the bytes really copied, which are fewer than the slot's when FCueSize is
    // smaller.
    FCueStart = std::clamp(Slot->StartOffset, 0, FCueBytes);
    FCueTake = -1;
    FCueFill = false;
    const TMMCuePoint& R = Slot->Header;
    const bool SkipsSilence =
        R.Position == 0 && R.Offset == 0 && R.Exact == 0 && FRangeStart <= 0 && EngineSettings.SkipSilence;
    FCueOrigin = SkipsSilence ? -1
                              : int64_t(R.Position) + std::max(R.Offset, 0) +
                                    (R.Exact != 0 && R.Position > 0 ? WaveMsToBytes(PWaveFormat(), 125) : 0);
  }
  EndLoop(true);
  TMMSectionLock D(&FDataLock);
  // The loop must not run past the block: 1000 bytes with a start at 300 limit a loop of 900 to
  // 700.
  FLoopLength = std::clamp(Slot->LoopLength, 0, FCueBytes - FCueStart);
  FLoopPending = 0;
  return true;
}

void TVIRurerFileChannel::JumpToCueMemory(TMMCueMemory* Slot) {
  if (!Slot || !CueMemHoldsData(*Slot)) throw EVIRurerEngineError("Cue-Memory slot is empty");
  // The load thread must be out of its round before the block and the file are changed; if it is
  // not in time, the jump is dropped.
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
    // Checked before the slot is cleared, so a channel without cue audio leaves the slot's old
    // contents alone.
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
    // A loop length still pending takes precedence over the current one.
    Slot->LoopLength = FLoopPending > 0 ? FLoopPending : FLoopLength;
    Slot->Modified = -1;
    Slot->Header = FCueRecord;
  } catch (...) {
    // A failure leaves the slot empty, not half filled, and the caller still gets the exception.
    CueMemClear(Slot);
    throw;
  }
  return true;
}
