/*
 * Renders the active buffers of each running engine into an accumulator and converts the sum into
 * the card's ring. Two sources drive it, the timer DPC (MixPass) and a card's callback
 * (MixInterruptBlock); both go through MixDriverBlock and MixEngineBlock to RenderBuffer. The
 * lists are snapshots behind atomic pointers: a writer swaps the pointer, waits for running passes
 * and frees the old array, so a reader must load and use a snapshot between PassEnter and
 * PassLeave. WriteOffset wraps with the ring while MixedCount only grows, and comparing MixedCount
 * with the play position tells when a block is due.
 */
#include "Mix.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>

#include "Driver.h"
#include "Engine.h"
#include "HwDriver.h"
#include "ResampleCore.h"
#include "ResampleTable.h"

// --- snapshots --------------------------------------------------------------------------------------

KernelSnapshot* SnapshotMake(void* const* Items, ULONG Count) {
  // Items is declared with one element, so the size is the header plus one pointer per item. An
  // empty snapshot still reserves one slot.
  const size_t Bytes = offsetof(KernelSnapshot, Items) + sizeof(void*) * (Count ? Count : 1);
  auto* S = static_cast<KernelSnapshot*>(ExAllocatePoolWithTag(NonPagedPool, Bytes, TagWdm));
  if (!S) return nullptr;
  S->Count = Count;
  for (ULONG K = 0; K < Count; ++K) S->Items[K] = Items[K];
  return S;
}

namespace {

// The order matters: after the exchange a new pass can only load New, so the passes that may still
// hold Old are those the gate waits for. Must not be called from inside a pass, whose own counter
// would stay odd and never let the wait end.
void Replace(std::atomic<KernelSnapshot*>& Cell, KernelSnapshot* New) {
  KernelSnapshot* Old = Cell.exchange(New);
  if (!Old) return;
  PassGateWait();
  ExFreePool(Old);
}

}  // namespace

// Copies, appends and publishes; a failed allocation returns before anything has changed. The load
// and the later exchange are separate steps, so callers must not change the same Cell
// concurrently. Duplicates are not checked.
bool SnapshotAdd(std::atomic<KernelSnapshot*>& Cell, void* Extra) {
  KernelSnapshot* Old = Cell.load();
  const ULONG N = Old ? Old->Count : 0;
  auto* New = static_cast<KernelSnapshot*>(
      ExAllocatePoolWithTag(NonPagedPool, offsetof(KernelSnapshot, Items) + sizeof(void*) * (N + 1), TagWdm));
  if (!New) return false;
  for (ULONG K = 0; K < N; ++K) New->Items[K] = Old->Items[K];
  New->Items[N] = Extra;
  New->Count = N + 1;
  Replace(Cell, New);
  return true;
}

// Drops every entry equal to Without: [a, b, a] without a becomes [b]. The copy is allocated at
// the old size and then compacted, so Count may be smaller than the room behind it. An empty Cell
// counts as success. After true, no earlier pass still reads Without through this Cell.
bool SnapshotRemove(std::atomic<KernelSnapshot*>& Cell, void* Without) {
  KernelSnapshot* Old = Cell.load();
  if (!Old) return true;
  auto* New = SnapshotMake(Old->Items, Old->Count);
  if (!New) return false;
  ULONG N = 0;
  for (ULONG K = 0; K < Old->Count; ++K)
    if (Old->Items[K] != Without) New->Items[N++] = Old->Items[K];
  New->Count = N;
  Replace(Cell, New);
  return true;
}

void SnapshotFree(std::atomic<KernelSnapshot*>& Cell) { Replace(Cell, nullptr); }

// --- passes ------------------------------------------------------------------------------------------
// A counter per source of passes, odd while a pass runs.

void PassEnter(int Slot) { Helvarn->Passes[Slot].fetch_add(1); }
// Makes the count even again, so a pass moves it by two in all. Passes on one slot must not
// overlap: two at once would show an even count while both run.
void PassLeave(int Slot) { Helvarn->Passes[Slot].fetch_add(1); }

// Slots up to PassSlotFanOut are fixed and never handed out, which leaves 3 to 63. The test and
// the set of the bit are separate steps, so callers must not race each other.
int PassSlotAllocate() {
  for (int K = PassSlotFanOut + 1; K < PassSlotCount; ++K)
    if (!(Helvarn->PassSlotsUsed & (uint64_t(1) << K))) {
      Helvarn->PassSlotsUsed |= uint64_t(1) << K;
      return K;
    }
  return -1;
}

// The range check lets a failed allocation's -1 pass without effect and keeps the fixed slots out
// of the bitmap.
void PassSlotFree(int Slot) {
  if (Slot > PassSlotFanOut && Slot < PassSlotCount) Helvarn->PassSlotsUsed &= ~(uint64_t(1) << Slot);
}

// Waits for each odd counter to change, not to become even. A counter seen at 5 may already be at
// 7 because a new pass has begun; the pass seen has ended all the same, so back-to-back passes
// cannot hold the caller here.
void PassGateWait() {
  uint64_t Seen[PassSlotCount];
  for (int K = 0; K < PassSlotCount; ++K) Seen[K] = Helvarn->Passes[K].load();
  for (int K = 0; K < PassSlotCount; ++K)
    if (Seen[K] & 1)
      while (Helvarn->Passes[K].load() == Seen[K]) std::this_thread::yield();
}

// --- the high-quality interpolator -------------------------------------------------------------------

namespace {

void HqDestroy(KernelObject* This, ULONG Flags) {
  if (Flags & 1) ExFreePool(This);
}

const KernelObjectTable HqTable = {&KernelObjectQueryInterface, &KernelObjectAddRef, &KernelObjectRelease, &HqDestroy};

// Steps are Q15 source frames per output frame: 32768 is 1.0.
constexpr int32_t UnityStep = 32768;
constexpr int32_t UnityGain = 32440;  // 0.99 in Q15
// 256 source frames per output frame.
constexpr int32_t MaxStep = 8388608;

}  // namespace

// RingFrames is fixed here and is the length at which reads wrap, so it has to match the frame
// count of the data later passed in. The table pointers refer to shared arrays and are not freed
// with the object.
HqResampler* HqResamplerCreate(int32_t RingFrames, bool FullWing) {
  auto* R = static_cast<HqResampler*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(HqResampler), TagPcNw));
  if (!R) return nullptr;
  std::memset(static_cast<void*>(R), 0, sizeof(HqResampler));
  KernelObjectInit(&R->Base, &HqTable);
  R->Table = resample::Coefficients.data();
  R->Differences = resample::Deltas.data();
  // At unity step one frame spans 256 table entries (32768 >> 7), so 1536 entries reach 6 frames
  // to each side.
  R->Wing = FullWing ? resample::WingLength : 1536;
  R->FilterStep = UnityStep;
  R->Direction = 1;
  R->RingFrames = RingFrames;
  return R;
}

void HqResamplerRelease(HqResampler* R) {
  if (R) R->Base.Table->Release(&R->Base);
}

// Sums the left wing backwards from the frame at Position and the right wing forwards from the
// next one, both wrapping at RingFrames. Direction is only recorded and does not change the
// result.
void HqResamplerValue(HqResampler* R, const int16_t* Ring, int64_t Position, int32_t Step, int32_t Direction,
                      int32_t Channels, int32_t* Out) {
  R->Channels = Channels;
  R->Direction = Direction;
  R->Position = Position;
  // The whole wing is the converter's filter: its very code.
  if (R->Wing == resample::WingLength) {
    R->FilterStep = resample::Interpolate(Ring, R->RingFrames, Position, Step, Channels, Out);
    return;
  }
  int32_t Gain = UnityGain, Dh = UnityStep;
  // Above unity the filter is stretched over more source frames and the gain falls in proportion.
  // Step 65536 gives Gain 16220, half of UnityGain, and Dh 16384, half of UnityStep.
  if (Step > UnityStep) {
    // At MaxStep Dh comes out as 128, its smallest value. A larger step would round it down to 0
    // and the loops below would never advance.
    if (Step > MaxStep) Step = MaxStep;
    Gain = 0x3F5C0000 / Step;
    Dh = std::min<int32_t>(int32_t((int64_t(1) << 30) / Step * 256 >> 15), 256) * 128;
  }
  R->FilterStep = Dh;
  const int32_t L = R->RingFrames;
  // Also keeps the modulo below from dividing by zero.
  if (L < 1 || !Ring) {
    for (int32_t C = 0; C < Channels; ++C) Out[C] = 0;
    return;
  }
  int32_t K = int32_t((Position >> 15) % L);
  // The remainder keeps the sign of a negative position: frame -1 of a ring of 100 becomes 99.
  if (K < 0) K += L;
  const int32_t F = int32_t(Position & 0x7FFF);
  const int32_t LeftEnd = R->Wing * 128, RightEnd = R->Wing * 128 - 128;
  const int32_t RightPhase = int32_t((-Position) & 0x7FFF);
  const int16_t* T = R->Table;
  const int16_t* D = R->Differences;
  for (int32_t C = 0; C < Channels; ++C) {
    // Unsigned, so that an overflowing sum wraps in a defined way.
    uint32_t Sum = 0;
    int32_t Frame = K;
    for (int32_t E = int32_t((int64_t(F) * Dh) >> 15); E < LeftEnd; E += Dh) {
      // The upper bits of E pick the table entry and the low 7 interpolate towards the next: E =
      // 200 is entry 1 plus 72/128 of its difference.
      const int16_t Coef = int16_t(T[E >> 7] + ((D[E >> 7] * (E & 0x7F)) >> 7));
      Sum += uint32_t((Coef * Ring[int64_t(Frame) * Channels + C]) >> 8);
      if (--Frame < 0) Frame = L - 1;
    }
    Frame = K + 1 < L ? K + 1 : 0;
    int32_t E = int32_t((int64_t(RightPhase) * Dh) >> 15);
    // Exactly on a frame the phase is 0 although the next frame lies a whole frame away. Without
    // this step that frame would get the centre coefficient, which frame K already has.
    if (RightPhase == 0) E += Dh;
    for (; E < RightEnd; E += Dh) {
      const int16_t Coef = int16_t(T[E >> 7] + ((D[E >> 7] * (E & 0x7F)) >> 7));
      Sum += uint32_t((Coef * Ring[int64_t(Frame) * Channels + C]) >> 8);
      if (++Frame == L) Frame = 0;
    }
    // The product wraps as a 32-bit value before the shift, as the converter's does.
    Out[C] = int32_t(uint32_t(int32_t(Sum) >> 7) * uint32_t(Gain)) >> 15;
  }
}

// --- positions ------------------------------------------------------------------------------------------

ULONG HardwarePosition(KernelOutput* D) {
  if (D->Kind == OutputKs) return KsDevicePosition(static_cast<KernelKsDevice*>(D));
  const ULONG P = GsifCall(static_cast<KernelHwDriver*>(D), GSIF_OP_POSITION, nullptr);
  const ULONG Num = D->UnitNumerator, Den = D->UnitDenominator;
  // Converts the driver's units into bytes of the 16-bit stereo view. The mask wraps correctly
  // only for a RingSize that is a power of two.
  return Den ? (P * Num / Den) & (D->RingSize - 1) : 0;
}

// Turns the wrapping hardware position into a running byte total by adding the distance since the
// last reading: in a ring of 4096, going from 4000 to 100 adds 196. Without HasPos it returns the
// count that MixInterruptBlock advances.
uint64_t GetPlayPosition(KernelOutput* D) {
  if (!D->Running) return 0;
  if (!D->HasPos) return D->PlayPosition;
  // Only the first caller in updates the state; one that arrives meanwhile returns the stored
  // total.
  if (D->PositionNesting.fetch_add(1) == 0) {
    LARGE_INTEGER F;
    const LARGE_INTEGER T = KeQueryPerformanceCounter(&F);
    const ULONG H = HardwarePosition(D);
    const ULONG Last = D->LastHardwarePosition;
    const ULONG Delta = H >= Last ? H - Last : H + D->RingSize - Last;
    const ULONG Average = D->AverageBytes;
    const uint32_t Elapsed = uint32_t(uint64_t(T.QuadPart) - uint64_t(int64_t(D->Stamp)));
    const uint32_t Frequency = uint32_t(F.QuadPart) ? uint32_t(F.QuadPart) : 1;
    const uint64_t Expected = uint64_t(Average) * Elapsed / Frequency;
    // The floor of one millisecond's bytes keeps the limit usable when two calls follow closely.
    // At 176400 bytes per second it is 704 bytes, and after 10 ms 7056. A refused reading leaves
    // Stamp alone, so the limit goes on growing with time.
    const uint64_t Limit = 4 * std::max<uint64_t>(Expected, Average / 1000);
    // A position further than four times the expected progress is not taken.
    if (Delta < Limit && H != Last) {
      D->PlayPosition = D->PlayPosition + Delta;
      D->Stamp = T.QuadPart;
      D->LastHardwarePosition = H;
    }
  }
  D->PositionNesting.fetch_sub(1);
  return D->PlayPosition;
}

// --- blocks -----------------------------------------------------------------------------------------------

ULONG MixDriverBlock(KernelOutput* D, bool Announce) {
  // Stays a whole block when no engine runs, so the offset and the mixed count still move on. Must
  // run inside a pass, as it reads the Engines snapshot.
  ULONG Written = D->BlockSize;
  const ULONG Offset = D->WriteOffset;
  if (KernelSnapshot* S = D->Engines.load())
    for (ULONG K = 0; K < S->Count; ++K) {
      auto* E = static_cast<KernelEngine*>(S->Items[K]);
      // Every engine writes at the same Offset; the count of the last running one moves the driver
      // on.
      if (E->Running) Written = MixEngineBlock(E, Offset, D->BlockSize);
    }
  ULONG Next = Offset + Written;
  if (Next >= D->RingSize) Next = 0;
  D->WriteOffset = Next;
  // As written: the announcement goes to a driver that is not flagged GSIF, and every driver of
  // the GSIF list is flagged, so it is never sent.
  if (Announce && D->Kind == OutputGsif) {
    auto* G = static_cast<KernelHwDriver*>(D);
    if (!G->GsifFlag && (G->Caps.CapsFlags & GsifCapsAnnounce)) {
      ULONG Units = Next / std::max<ULONG>(D->UnitNumerator, 1) * D->UnitDenominator;
      GsifCall(G, GSIF_OP_ANNOUNCE, &Units);
    }
  }
  D->MixedCount = D->MixedCount + Written;
  D->PositionValid = 1;
  return Written;
}

namespace {

// TimerNesting turns away a DPC that starts while another still mixes, which also keeps passes on
// the timer slot from overlapping.
void MixPass(KDPC*, PVOID, PVOID, PVOID) {
  THelvarnState* H = Helvarn;
  if (!H || !H->TimerRunning) return;
  if (H->TimerNesting.fetch_add(1) == 0) {
    PassEnter(PassSlotTimer);
    if (KernelSnapshot* S = H->MixDrivers.load())
      for (ULONG K = 0; K < S->Count; ++K) {
        auto* D = static_cast<KernelOutput*>(S->Items[K]);
        // A block is due once the play position has reached the mixed count. Two per tick let a
        // late tick catch up while bounding the time spent in the DPC. Drivers with UseISR are
        // left to MixInterruptBlock.
        for (int Blocks = 0; Blocks < 2 && D->Running && !D->UseISR && GetPlayPosition(D) >= D->MixedCount; ++Blocks)
          MixDriverBlock(D, true);
      }
    PassLeave(PassSlotTimer);
  }
  H->TimerNesting.fetch_sub(1);
}

}  // namespace

void StartMixTimer() {
  THelvarnState* H = Helvarn;
  if (H->TimerRunning) return;
  KeInitializeTimerEx(&H->Timer, NotificationTimer);
  KeInitializeDpc(&H->Dpc, &MixPass, nullptr);
  LARGE_INTEGER Due;
  // Negative means relative, in units of 100 ns: 1 ms. The period given to KeSetTimerEx is in
  // milliseconds.
  Due.QuadPart = -10000;
  H->TimerRunning = 1;
  KeSetTimerEx(&H->Timer, Due, 1, &H->Dpc);
}

void StopMixTimer() {
  THelvarnState* H = Helvarn;
  if (!H->TimerRunning) return;
  // Cleared first, so that a DPC starting from now on returns before it touches a list.
  H->TimerRunning = 0;
  KeCancelTimer(&H->Timer);
  KeRemoveQueueDpc(&H->Dpc);
  // A pass that runs now ends before the engines it reads can go.
  KeFlushQueuedDpcs();
}

ULONG MixInterruptBlock(KernelOutput* D, ULONG CardPosition) {
  if (!D) return 0;
  PassEnter(D->PassSlot);
  const ULONG Num = std::max<ULONG>(D->UnitNumerator, 1), Den = D->UnitDenominator;
  const ULONG Ring = std::max<ULONG>(D->RingSize, 1);
  ULONG Result;
  // With UsePos a callback mixes only when the play position has caught up with the mixed count;
  // without it each callback mixes one block.
  if (D->Running && D->UseISR && !(D->UsePos && GetPlayPosition(D) < D->MixedCount)) {
    const ULONG Written = MixDriverBlock(D, false);
    // With no hardware position to read, the callbacks are the clock and the bytes written count
    // as played.
    if (!D->HasPos)
      D->PlayPosition = D->PlayPosition + Written;
    else if (!D->UsePos)
      GetPlayPosition(D);
    D->PositionValid = 1;
    Result = D->WriteOffset / Num * Den;
  } else if (D->PositionValid) {
    Result = D->WriteOffset % Ring / Num * Den;
  } else {
    const ULONG Block = std::max<ULONG>(D->BlockSize, 1);
    const ULONG C = ULONG(uint64_t(CardPosition) * Num / std::max<ULONG>(Den, 1)) % Ring;
    // Nothing mixed yet: the start of the card's current block plus the preload. With Block 1024,
    // C 1500 and a preload of 2048 this is 1024 + 2048 = 3072, before the change to card units.
    Result = (D->PreloadBytes - C % Block + C) % Ring / Num * Den;
  }
  PassLeave(D->PassSlot);
  return Result;
}

// --- rendering --------------------------------------------------------------------------------------------

namespace {

// Renders up to Count / 4 frames from RenderPosition, a Q15 frame index, and stores where the next
// block goes on. Returns Count, or fewer bytes when the data or a fade-out ended within the block.
// One instance per format keeps the format tests out of the loop.
template <bool Bits16, bool Stereo, bool Hq>
ULONG RenderLoop(KernelBuffer* B, int32_t* Acc, ULONG Count, bool Add) {
  constexpr int32_t Channels = Stereo ? 2 : 1;
  constexpr ULONG FrameBytes = (Bits16 ? 2 : 1) * Channels;
  uint8_t* const Data = B->Data;
  const ULONG Size = B->Size;
  // An incomplete last frame is not played. Data must have room for one more frame at this index,
  // since the first frame is copied there below.
  const int64_t Frames = Size / FrameBytes;
  if (!Data || Frames <= 0) return 0;
  int32_t N = int32_t(Count / 4);
  // Gain 16384 is 1.0. A fade from there takes 64 frames at 256 each, or the whole of a shorter
  // block: 32 frames at 512.
  const int32_t Ramp = Count > 259 ? 256 : 16384 / std::max(N, 1);
  const int32_t TargetL = B->LeftGain, TargetR = B->RightGain;
  const bool FadeIn = B->FirstBlock != 0;
  const bool FadeOut = B->StopPending != 0;
  int32_t GL = FadeIn ? 0 : TargetL, GR = FadeIn ? 0 : TargetR;
  // Interpolation at the last frame reads the first one, copied behind the data.
  std::memcpy(Data + size_t(Frames) * FrameBytes, Data, FrameBytes);
  const bool Forward = B->Direction >= 0;
  const bool Loops = B->Looping != 0;
  const int64_t Step = int64_t(uint32_t(B->Step));
  int64_t P = int64_t(uint64_t(B->RenderPosition));
  HqResampler* Interpolator = Hq ? static_cast<HqResampler*>(B->Interpolator) : nullptr;
  int32_t* Out = Acc;
  bool Ended = false;
  while (N > 0) {
    const int64_t K = P >> 15;
    if (Forward ? K >= Frames : K <= 0) {
      // Moves to the restart point before the test for the end, so a buffer that stops here keeps
      // that position. Forward wrapping keeps the fraction, so a loop stays in phase.
      P = Forward ? (P & 0x7FFF) : ((Frames - 1) << 15);
      if (!Loops || !B->Active) {
        Ended = true;
        break;
      }
      continue;
    }
    const int32_t F = int32_t(P & 0x7FFF);
    if constexpr (!Hq) {
      // Only whole frames at unity step with settled gains qualify. Below 65536 a gain times a
      // 16-bit sample still fits 32 bits (32768 * 65535 < 2^31).
      if (Forward && Step == 32768 && F == 0 && !FadeOut && GL == TargetL && GR == TargetR && GL < 65536 &&
          GR < 65536 && GL >= 0 && GR >= 0) {
        // The samples as they stand: the products of the general path below.
        const int32_t Run = int32_t(std::min<int64_t>(N, Frames - K));
        if (Add)
          drvmix::UnityRun<Bits16, Stereo, true>(Data + K * FrameBytes, Out, Run, GL, GR);
        else
          drvmix::UnityRun<Bits16, Stereo, false>(Data + K * FrameBytes, Out, Run, GL, GR);
        Out += 2 * Run;
        N -= Run;
        P += int64_t(Run) << 15;
        continue;
      }
    }
    int32_t SL, SR;
    if constexpr (Hq) {
      // RenderBuffer picks Hq for 16-bit data only, which the cast below relies on.
      int32_t V[2] = {0, 0};
      HqResamplerValue(Interpolator, reinterpret_cast<const int16_t*>(Data), P, int32_t(Step), Forward ? 1 : -1,
                       Channels, V);
      SL = V[0];
      SR = Stereo ? V[1] : V[0];
    } else {
      // The frame behind the last one is a copy of the first.
      drvmix::LinearAt<Bits16, Stereo>(Data, K, K + 1, F, SL, SR);
    }
    // Gains are Q14, so 16384 leaves the sample as it is; the product is formed in 64 bits because
    // a gain may be larger.
    const int32_t L = int32_t((int64_t(GL) * SL) >> 14), R = int32_t((int64_t(GR) * SR) >> 14);
    if (Add) {
      Out[0] += L;
      Out[1] += R;
    } else {
      Out[0] = L;
      Out[1] = R;
    }
    P = Forward ? P + Step : P - Step;
    if (FadeOut) {
      // Tested after the output, so the frame just written was silent; leaving before the
      // decrement of N keeps it out of the returned count. A buffer stopped before its first block
      // starts at gain 0 and ends here at once.
      if (GL < 1 && GR < 1) {
        B->FadeFinished = 1;
        Ended = true;
        break;
      }
      GL = std::max(GL - Ramp, 0);
      GR = std::max(GR - Ramp, 0);
    } else if (FadeIn && (GL < TargetL || GR < TargetR)) {
      GL = std::min(GL + Ramp, TargetL);
      GR = std::min(GR + Ramp, TargetR);
    }
    Out += 2;
    --N;
  }
  // A fade that brought both gains to 0 on the block's last frame has finished: on blocks of 64
  // frames or fewer the ramp takes the whole block, and the next block would begin it again.
  if (!Ended && FadeOut && GL < 1 && GR < 1) {
    B->FadeFinished = 1;
    Ended = true;
  }
  if (!Ended) {
    const int64_t K = P >> 15;
    if (Forward ? K < Frames : K > 0) {
      B->RenderPosition = uint64_t(P);
      B->WriteCursor = ULONG(K * FrameBytes);
      B->FirstBlock = 0;
      return Count;
    }
    // Ended exactly at the end of the data: as the next frame would.
    P = Forward ? (P & 0x7FFF) : ((Frames - 1) << 15);
    if (Loops && B->Active && !FadeOut) {
      B->RenderPosition = uint64_t(P);
      B->WriteCursor = ULONG((P >> 15) * FrameBytes);
      B->FirstBlock = 0;
      return Count;
    }
  }
  if (!FadeOut && !Loops) {
    B->Active = 0;
    B->RenderPosition = uint64_t(P);
    B->WriteCursor = ULONG((P >> 15) * FrameBytes);
  } else {
    // After a finished fade these zeros last only until ApplyStop sets both from StopPosition.
    B->RenderPosition = 0;
    B->WriteCursor = 0;
  }
  B->FirstBlock = 0;
  // N is the number of frames not rendered: 1024 bytes with 156 frames left returns 400.
  return Count - 4 * ULONG(N);
}

// Completes a stop once its fade is done, overriding the cursors the fade left behind. StopPending
// has to be cleared, or the next block rendered would fade out again.
void ApplyStop(KernelBuffer* B) {
  const ULONG At = B->StopPosition;
  B->PlayCursor = At;
  B->WriteCursor = At;
  B->Stamp = -1;
  B->Active = 0;
  B->Playing = 0;
  B->FirstBlock = 0;
  B->EndCountdown = 0;
  B->PendingBase = 0;
  B->RenderPosition = uint64_t(KernelShiftQ15(At / std::max<ULONG>(B->BytesPerFrame, 1)));
  B->StopPending = 0;
  B->FadeFinished = 0;
}

// Unlike ApplyStop, leaves Active, Stamp and the stop flags alone.
void StopAtStart(KernelBuffer* B) {
  B->RenderPosition = 0;
  B->PlayCursor = 0;
  B->WriteCursor = 0;
  B->Playing = 0;
  B->FirstBlock = 0;
}

// The accumulator into the engine's pair of the ring, with the master gains.
void ConvertOut(KernelEngine* E, ULONG Offset, ULONG Count, int32_t Left, int32_t Right) {
  const int32_t* Acc = E->Accumulator;
  // A frame is 4 bytes of Count but two 32-bit values, 8 bytes, in the accumulator.
  const uint32_t AccBytes = Count * 2;
  // Offset counts 16-bit stereo bytes and is scaled per layout. Frame 100 is Offset 400: 200 in
  // each split 16-bit channel, 400 in each split 32-bit one and 800 in interleaved 32-bit.
  switch (E->Layout) {
    case LayoutSplit16:
      MixClipSplit16(Acc, E->Buffer1 + Offset / 2, E->Buffer2 + Offset / 2, AccBytes, Left, Right);
      break;
    case LayoutSplit32:
      MixClipSplit32(Acc, E->Buffer1 + (Offset & ~1u), E->Buffer2 + (Offset & ~1u), AccBytes, Left, Right);
      break;
    case LayoutStereo16: MixClipStereo16(Acc, E->Buffer1 + Offset, AccBytes, Left, Right); break;
    case LayoutStereo32: MixClipStereo32(Acc, E->Buffer1 + size_t(Offset) * 2, AccBytes, Left, Right); break;
    case LayoutKs16: MixClipStereo16(Acc, E->OwnRing + Offset, AccBytes, Left, Right); break;
    default: break;
  }
}

}  // namespace

// Has to address the ring exactly as ConvertOut does, so a new layout needs a case in both.
void ZeroEngineRegion(KernelEngine* E, ULONG Offset, ULONG Count) {
  switch (E->Layout) {
    case LayoutSplit16:
      KernelFill(E->Buffer1 + Offset / 2, Count / 2, 0);
      KernelFill(E->Buffer2 + Offset / 2, Count / 2, 0);
      break;
    case LayoutSplit32:
      KernelFill(E->Buffer1 + (Offset & ~1u), Count, 0);
      KernelFill(E->Buffer2 + (Offset & ~1u), Count, 0);
      break;
    case LayoutStereo16: KernelFill(E->Buffer1 + Offset, Count, 0); break;
    case LayoutStereo32: KernelFill(E->Buffer1 + size_t(Offset) * 2, size_t(Count) * 2, 0); break;
    case LayoutKs16: KernelFill(E->OwnRing + Offset, Count, 0); break;
    default: break;
  }
}

// Returns 0 for anything but 8 or 16 bits in mono or stereo. 8-bit data always takes the linear
// path, as does 16-bit data without an interpolator.
ULONG RenderBuffer(KernelBuffer* B, int32_t* Accumulator, ULONG Count, bool Add) {
  const WAVEFORMATEX* F = B->Format;
  if (!F || (F->wBitsPerSample != 8 && F->wBitsPerSample != 16) || (F->nChannels != 1 && F->nChannels != 2)) return 0;
  if (Count == 0 || B->Size == 0) return 0;
  // What the client wrote before its last hand-over is seen from here on.
  (void)B->Commits.load(std::memory_order_acquire);
  const bool Stereo = F->nChannels == 2;
  if (F->wBitsPerSample == 8)
    return Stereo ? RenderLoop<false, true, false>(B, Accumulator, Count, Add)
                  : RenderLoop<false, false, false>(B, Accumulator, Count, Add);
  if (Helvarn->HQResampling && static_cast<HqResampler*>(B->Interpolator))
    return Stereo ? RenderLoop<true, true, true>(B, Accumulator, Count, Add)
                  : RenderLoop<true, false, true>(B, Accumulator, Count, Add);
  return Stereo ? RenderLoop<true, true, false>(B, Accumulator, Count, Add)
                : RenderLoop<true, false, false>(B, Accumulator, Count, Add);
}

ULONG MixEngineBlock(KernelEngine* E, ULONG Offset, ULONG Count) {
  // Cuts the block at the ring's end: with RingSize 4096 and Offset 3584, a Count of 1024 becomes
  // 512, and MixDriverBlock then wraps to 0.
  if (Offset + Count >= E->RingSize) Count = E->RingSize > Offset ? E->RingSize - Offset : 0;
  int Rendered = 0;
  if (KernelSnapshot* S = E->Mixed.load())
    for (ULONG K = 0; K < S->Count; ++K) {
      auto* B = static_cast<KernelBuffer*>(S->Items[K]);
      // Every way out of this loop body has to clear it again, the early continues included.
      B->BeingMixed = 1;
      if (int64_t(B->Seek) >= 0) {
        // The exchange takes a seek request exactly once; To is tested again because the value may
        // have changed since the read above.
        const int64_t To = B->Seek.Exchange(-1);
        if (To >= 0) {
          B->RenderPosition = uint64_t(To);
          B->WriteCursor = ULONG((To >> 15) * B->BytesPerFrame);
        }
      }
      if (B->Playing) {
        // The first block after a start leaves its end cursor in PendingBase. A later pass makes
        // it the play cursor and stamps it with the engine's position, once, while Stamp is still
        // -1.
        if (B->PendingBase != 0 && B->Stamp == -1) {
          B->PlayCursor = B->PendingBase;
          B->Stamp = int64_t(EnginePlayPosition(E, false));
          B->PendingBase = 0;
        }
        // While blocks are rendered, this decrement and the increment below balance. After the
        // last one the count runs out, and only then is an inactive buffer put back to its start,
        // so Playing outlasts Active.
        if (B->EndCountdown != 0) {
          B->EndCountdown = B->EndCountdown - 1;
          if (B->EndCountdown == 0 && !B->Active) {
            StopAtStart(B);
            B->BeingMixed = 0;
            continue;
          }
        }
      }
      if (!B->Active) {
        B->BeingMixed = 0;
        continue;
      }
      // The first buffer to produce output stores and the later ones add, so the accumulator needs
      // no clearing beforehand.
      const ULONG Bytes = RenderBuffer(B, E->Accumulator, Count, Rendered != 0);
      if (Bytes > 0) {
        if (Bytes < Count) {
          B->Active = 0;
          // Only a storing buffer leaves old values behind its end. Bytes / 2 is an index of
          // 32-bit values: 400 bytes are 100 frames, so filling starts at 200.
          if (Rendered == 0) std::fill(E->Accumulator + Bytes / 2, E->Accumulator + Count / 2, 0);
        }
        B->EndCountdown = B->EndCountdown + 1;
        B->PendingBase = B->WriteCursor;
        ++Rendered;
      } else if (B->EndCountdown == 0) {
        StopAtStart(B);
      }
      // Comes after the bookkeeping above because ApplyStop resets the countdown and the pending
      // base just set.
      if (B->StopPending && B->FadeFinished) ApplyStop(B);
      B->BeingMixed = 0;
    }
  if (Rendered == 0) {
    // The ring repeats, so old sound has to be zeroed for a number of blocks; once the countdown
    // is 0 the region is left alone. Count is still returned so that the write offset moves on.
    if (E->SilenceCountdown == 0) return Count;
    ZeroEngineRegion(E, Offset, Count);
    E->SilenceCountdown = E->SilenceCountdown - 1;
    return Count;
  }
  KernelBuffer* P = E->Primary;
  const int32_t Left = P ? int32_t(P->LeftGain) : 0x4000, Right = P ? int32_t(P->RightGain) : 0x4000;
  // With both master gains at 0 only silence goes out, so the countdown is not refilled.
  if (Left != 0 || Right != 0) E->SilenceCountdown = E->SilenceBlocks;
  ConvertOut(E, Offset, Count, Left, Right);
  return Count;
}
