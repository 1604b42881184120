/*
 * Buffers audio between the input and output sides of a chain in an array of equal slots used as a
 * ring. Pushed blocks enter through BufferReady and WriteData, pulls leave through BufferLoad and
 * ReadData, and the queue thread runs FillQueue or FlushQueue to move large blocks through one
 * staging header. A run is requested by setting FWork and reported by FDone. OpenQueue must come
 * first, since WriteData drops its input and ReadData returns zero bytes while the queue is
 * closed. Closing sets the abort flag, empties the queue, ends the thread and then frees the
 * memory.
 */
#include "MMRingBf.h"

#include <algorithm>
#include <cstring>

#include "Callback.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "rtl/TypInfo.h"
#include "win/Memory.h"
#include "win/Sync.h"

MM_IMPLEMENT_CLASS(TMMQueueThread)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMRingBuffer, P) {
  P.Object("Input", &TMMRingBuffer::GetInput, &TMMRingBuffer::SetInput);
  P.Object("Output", &TMMRingBuffer::GetOutput, &TMMRingBuffer::SetOutput);
  P.Integer("BufferSize", &TMMRingBuffer::GetBufferSize, &TMMRingBuffer::SetBufferSize).Default(2048);
  P.Integer("NumBuffers", &TMMRingBuffer::NumBuffers, &TMMRingBuffer::SetNumBuffers).Default(20);
  P.Enum("QueueMode", &TMMRingBuffer::QueueMode, &TMMRingBuffer::SetQueueMode,
         {"qmNone", "qmRead", "qmWrite", "qmDuplex"}, "TMMQueueMode")
      .Default(qmNone);
  P.Boolean("Enabled", &TMMRingBuffer::Enabled, &TMMRingBuffer::SetEnabled).Default(1);
  P.Boolean("WaitIfFull", &TMMRingBuffer::WaitIfFull, &TMMRingBuffer::SetWaitIfFull).Default(0);
  P.Boolean("LoopIfEmpty", &TMMRingBuffer::LoopIfEmpty, &TMMRingBuffer::SetLoopIfEmpty).Default(0);
  P.Integer("TimeOut", &TMMRingBuffer::TimeOut, &TMMRingBuffer::SetTimeOut).Default(10000);
}

namespace {

constexpr int32_t BlockLimit = 65536;

using TGuard = std::lock_guard<TMMCriticalSection>;

}  // namespace

// ---------------------------------------------------------------------------------
// The queue thread

TMMQueueThread::TMMQueueThread(TMMRingBuffer* Ring) : TMMDSPThread(Ring), FRing(Ring) {}

void TMMQueueThread::Execute() {
  TMMRingBuffer* R = FRing;
  const HANDLE Events[2] = {R->FTerminate, R->FWork};
  const HANDLE Ack = R->FAcknowledge;
  SetPriorityIndex(tpHigher);
  SetEvent(Ack);
  while (!Terminated()) {
    const DWORD W = WaitForMultipleObjects(2, Events, FALSE, INFINITE);
    if (W == WAIT_OBJECT_0) break;
    if (W != WAIT_OBJECT_0 + 1) continue;
    CPULoadEnter();
    // FWork is manual-reset and stays set during the run. FillQueue and FlushQueue reset it at
    // their end, or this loop would run again at once.
    if (R->FQueueMode == qmRead)
      R->FillQueue();
    else
      R->FlushQueue();
    CPULoadLeave();
  }
  SetEvent(Ack);
}

// ---------------------------------------------------------------------------------

TMMRingBuffer::TMMRingBuffer(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  FAllocator = new TMMAllocator;
  FBufferSize = 2048;
  FRealBufferSize = 2048;
}

TMMRingBuffer::~TMMRingBuffer() {
  Destroying();
  CloseQueue();
  delete FAllocator;
}

void TMMRingBuffer::CheckClosed() {
  if (FQueueOpen.load()) throw EMMBufferError(LoadLibStr(60));
}

void TMMRingBuffer::SetBufferSize(int32_t Value) {
  if (Value == FBufferSize) return;
  // The slots of an open queue were sized from the old value, so CheckClosed throws before
  // anything changes. Values below 32 are raised, so 10 becomes 32.
  CheckClosed();
  FAllocator->FreeAll();
  inherited::SetBufferSize(std::max(Value, 32));
}

void TMMRingBuffer::SetNumBuffers(int32_t Value) {
  // A count of 0 or 1 is ignored without an error. Half the count is the refill threshold; with 1
  // slot that is 0, so ReadData's test for fewer queued slots would fail and no fill would start.
  if (Value <= 1 || Value == FNumBuffers) return;
  CheckClosed();
  FNumBuffers = Value;
}

void TMMRingBuffer::SetQueueMode(TMMQueueMode Value) {
  if (Value == FQueueMode) return;
  // CloseQueue uses the current mode to decide whether there is a thread to end, so the mode must
  // not change while the queue is open.
  CheckClosed();
  FQueueMode = Value;
}

// ---------------------------------------------------------------------------------
// The queue

void TMMRingBuffer::OpenQueue() {
  if (FQueueOpen.load()) return;
  FLock = new TMMCriticalSection;
  if (Threaded()) {
    // FWork is manual-reset so that StartWork and WaitIdle can test it with a zero wait without
    // consuming it. The other three are auto-reset, and a successful wait consumes them.
    FAcknowledge = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    FWork = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    FTerminate = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    FThread = new TMMQueueThread(this);
    FThread->SetFreeOnTerminate(true);
    FThread->Resume();
    if (WaitForSingleObject(FAcknowledge, 5000) != WAIT_OBJECT_0)
      throw EMMBufferError(std::string("RingBuffer:\n\r") + LoadLibStr(88));
  }
  const int32_t Size = inherited::GetBufferSize();
  // Whole slots, and at least one. With 2048-byte slots this gives 65536; with 3000 it gives 21 *
  // 3000 = 63000; with 100000 the division gives 0 and one slot of 100000 is used.
  FFillSize = std::max(BlockLimit / Size * Size, Size);
  FFlushSize = FFillSize;
  FSlotCount = FNumBuffers;
  FSlots = new TSlot*[size_t(FSlotCount)];
  for (int32_t I = 0; I < FSlotCount; ++I) {
    void* Block = FAllocator->AllocKeep(GMEM_ZEROINIT, uint32_t(sizeof(TSlot)) + uint32_t(Size));
    std::memset(Block, 0, sizeof(TSlot) + size_t(Size));
    FSlots[I] = static_cast<TSlot*>(Block);
    FSlots[I]->Data = static_cast<char*>(Block) + sizeof(TSlot);
  }
  if (FQueueMode != qmNone) {
    const int32_t Bytes = std::max(BlockLimit, Size);
    void* Block = FAllocator->AllocKeep(GMEM_ZEROINIT, uint32_t(WaveHdrBytes + Bytes));
    std::memset(Block, 0, size_t(WaveHdrBytes + Bytes));
    FStaging = static_cast<PWaveHdr>(Block);
    FStaging->lpData = static_cast<char*>(Block) + WaveHdrBytes;
    FStaging->dwBufferLength = DWORD(Bytes);
  }
  FQueued = FQueuedBytes = FWriteIndex = FReadIndex = 0;
  FLastRead = -1;
  FPrimed = false;
  FLoopRequest = 0;
  FQueueOpen.store(true);
  FAbort.store(false);
}

void TMMRingBuffer::CloseQueue() {
  if (!FQueueOpen.load()) return;
  // The abort flag ends a fill between blocks and releases a writer waiting for room. ClearQueue
  // must run while FQueueOpen is still true, because it and FlushQueue return at once on a closed
  // queue and a write-behind would lose its remaining data.
  FAbort.store(true);
  ClearQueue();
  FQueueOpen.store(false);
  if (Threaded() && FThread) {
    WaitIdle(false);
    SetEvent(FTerminate);
    WaitForSingleObject(FAcknowledge, 5000);
    FThread = nullptr;  // it frees itself
    for (HANDLE* E : {&FAcknowledge, &FWork, &FDone, &FTerminate}) {
      CloseHandle(*E);
      *E = nullptr;
    }
  }
  delete FLock;
  FLock = nullptr;
  for (int32_t I = 0; I < FSlotCount; ++I) FAllocator->Free(FSlots[I]);
  delete[] FSlots;
  FSlots = nullptr;
  FSlotCount = 0;
  if (FStaging) FAllocator->Free(FStaging);
  FQueued = FQueuedBytes = FWriteIndex = FReadIndex = 0;
  FLastRead = -1;
}

void TMMRingBuffer::StartWork() {
  // A set FWork means a run is already requested or going, so nothing more is signalled. FDone is
  // reset before FWork is set, so that a completion left from an earlier run is not taken for this
  // one.
  if (WaitForSingleObject(FWork, 0) == WAIT_OBJECT_0) return;
  ResetEvent(FDone);
  SetEvent(FWork);
}

void TMMRingBuffer::WaitIdle(bool Insist) {
  // Returns at once without a queue thread or, unless Insist, with no run pending; otherwise polls
  // FDone. The queue thread must not call this during a run, since it would wait for its own end.
  if (!Threaded() || !FWork) return;
  if (!Insist && WaitForSingleObject(FWork, 0) != WAIT_OBJECT_0) return;
  while (WaitForSingleObject(FDone, 0) != WAIT_OBJECT_0) Sleep(1);
  ResetEvent(FDone);
}

void TMMRingBuffer::ClearQueue() {
  if (!FQueueOpen.load()) return;
  if (Threaded()) {
    WaitIdle(false);
    // A write-behind hands on what is still queued before the counters are cleared, on the calling
    // thread and after the queue thread's run has ended. A read-ahead just drops its data.
    if (FQueueMode == qmWrite) {
      FlushQueue();
      WaitIdle(false);
    }
  }
  TGuard G(*FLock);
  FQueued = FQueuedBytes = FWriteIndex = FReadIndex = 0;
  FLastRead = -1;
  FPrimed = false;
}

bool TMMRingBuffer::IsEmpty() {
  if (!FLock) return true;
  TGuard G(*FLock);
  return FQueued == 0;
}

bool TMMRingBuffer::IsFull() {
  if (!FLock) return false;
  TGuard G(*FLock);
  return FQueued >= FSlotCount;
}

// Published interface: the programs do not call it.
int32_t TMMRingBuffer::QueuedBuffers() {
  if (!FLock) return 0;
  TGuard G(*FLock);
  return FQueued;
}

int32_t TMMRingBuffer::QueuedBytes() {
  if (!FLock) return 0;
  TGuard G(*FLock);
  return FQueuedBytes;
}

int32_t TMMRingBuffer::FreeBytes() {
  if (!FLock) return 0;
  TGuard G(*FLock);
  return inherited::GetBufferSize() * (FSlotCount - FQueued);
}

void TMMRingBuffer::WriteData(const void* Data, int32_t Count, uint32_t Flags, DWORD_PTR User) {
  if (!FQueueOpen.load() || !FEnabled.load()) return;
  if (IsFull() && !FWaitIfFull) {
    if (OnOverlow) OnOverlow(this);
    return;
  }
  if (!Data || Count <= 0) return;
  const int32_t Amount = std::min(Count, inherited::GetBufferSize());
  {
    TGuard G(*FLock);
    // The flusher is started before the wait for room below, since it is what makes the room. With
    // 20 slots it starts when 9 are queued and the tenth is about to be stored.
    if (FQueueMode == qmWrite && FQueued + 1 >= FNumBuffers / 2) StartWork();
  }
  if (FWaitIfFull)
    while (IsFull() && FQueueOpen.load() && !FAbort.load()) Sleep(1);
  {
    TGuard G(*FLock);
    if (FQueued >= FSlotCount) {
      // Aborted while waiting: the data cannot be kept.
      if (OnOverlow) OnOverlow(this);
      return;
    }
    TSlot* S = FSlots[FWriteIndex];
    std::memcpy(S->Data, Data, size_t(Amount));
    S->Length = uint32_t(Amount);
    S->User = User;
    S->Flags = Flags;
    FWriteIndex = (FWriteIndex + 1) % FSlotCount;
    ++FQueued;
    FQueuedBytes += Amount;
  }
  // One slot per write: what did not fit is lost, and said so.
  if (Count > Amount && OnOverlow) OnOverlow(this);
}

void TMMRingBuffer::Silence(void* Data, int32_t Count) {
  const WAVEFORMATEX* F = PWaveFormat();
  std::memset(Data, F && F->wBitsPerSample == 8 ? 128 : 0, size_t(Count));
}

void TMMRingBuffer::ReadData(void* Data, int32_t& Count, uint32_t& Flags, DWORD_PTR& User) {
  Flags = 0;
  User = 0;
  if (!FQueueOpen.load() || !Data || Count <= 0) {
    Count = 0;
    return;
  }
  if (FQueueMode == qmRead && FEnabled.load()) {
    {
      TGuard G(*FLock);
      if (FQueued < FNumBuffers / 2) StartWork();
    }
    bool Primed;
    {
      TGuard G(*FLock);
      Primed = FPrimed;
    }
    // The first read after an opening or a clear waits for a finished fill. The unsigned tick
    // difference stays right when the counter wraps. A timeout, or a fill that queued nothing,
    // gives Count 0 and leaves FPrimed false, so the next read waits again.
    if (!Primed) {
      const DWORD Start = GetTickCount();
      while (WaitForSingleObject(FDone, 0) != WAIT_OBJECT_0) {
        if (int32_t(GetTickCount() - Start) >= FTimeOut) {
          Count = 0;
          return;
        }
        Sleep(1);
      }
      TGuard G(*FLock);
      if (FQueued == 0) {
        Count = 0;
        return;
      }
      FPrimed = true;
    }
  }
  if (FQueueMode == qmDuplex) {
    TGuard G(*FLock);
    // Pulls get Count bytes of silence until more than half the slots are queued, 11 of 20. The
    // pull that finds them still gets silence, and the next one reads the queue.
    if (!FPrimed) {
      Silence(Data, Count);
      if (FQueued > FNumBuffers / 2) FPrimed = true;
      return;
    }
  }
  TGuard G(*FLock);
  if (FQueued == 0) {
    if (OnEmpty) OnEmpty(this);
    const WAVEFORMATEX* F = PWaveFormat();
    // An encoded format has no general silent byte value, so it repeats the last slot read, as
    // LoopIfEmpty does for PCM. With no slot finished yet there is nothing to repeat and Count
    // becomes 0.
    if (FLoopIfEmpty || (F && F->wFormatTag != WAVE_FORMAT_PCM)) {
      if (FLastRead < 0) {
        Count = 0;
        return;
      }
      const TSlot* S = FSlots[FLastRead];
      Count = std::min(int32_t(S->Length), Count);
      std::memcpy(Data, S->Data, size_t(Count));
      Flags = S->Flags;
      User = S->User;
    } else {
      Silence(Data, Count);
    }
    return;
  }
  TSlot* S = FSlots[FReadIndex];
  const int32_t N = std::min(int32_t(S->Length), Count);
  std::memcpy(Data, S->Data, size_t(N));
  Count = N;
  Flags = S->Flags;
  User = S->User;
  // A 2048-byte slot read with room for 500 gives 500 bytes, keeps the other 1548 at its start and
  // still counts as one queued slot.
  if (N < int32_t(S->Length)) {
    // The rest stays queued in this slot.
    std::memmove(S->Data, S->Data + N, S->Length - uint32_t(N));
    S->Length -= uint32_t(N);
  } else {
    FLastRead = FReadIndex;
    FReadIndex = (FReadIndex + 1) % FSlotCount;
    --FQueued;
  }
  FQueuedBytes -= N;
}

int32_t TMMRingBuffer::WriteBlock(const void* Data, int32_t Length, uint32_t LastFlags) {
  const int32_t Size = inherited::GetBufferSize();
  const auto* P = static_cast<const char*>(Data);
  int32_t Written = 0;
  while (Written < Length && !IsFull()) {
    const int32_t Piece = std::min(Size, Length - Written);
    WriteData(P + Written, Piece, Written + Piece >= Length ? LastFlags : 0);
    Written += Piece;
  }
  return Written;
}

int32_t TMMRingBuffer::ReadBlock(void* Data, int32_t Length) {
  auto* P = static_cast<char*>(Data);
  int32_t Read = 0;
  while (Read < Length && !IsEmpty()) {
    int32_t Count = Length - Read;
    uint32_t Flags = 0;
    DWORD_PTR User = 0;
    ReadData(P + Read, Count, Flags, User);
    if (Count <= 0) break;
    Read += Count;
  }
  return Read;
}

// ---------------------------------------------------------------------------------
// The queue thread's runs

void TMMRingBuffer::FillQueue() {
  if (FQueueOpen.load() && FreeBytes() > 0) {
    if (OnFillQueue) OnFillQueue(this);
    while (FreeBytes() > 0 && !FAbort.load()) {
      FStaging->dwBufferLength = DWORD(std::min(FreeBytes(), FFillSize));
      FStaging->dwBytesRecorded = 0;
      FStaging->LoopRequest = FLoopRequest;
      FStaging->LoopCount = FLoopCount;
      FStaging->LoopsLeft = FLoopsLeft;
      FStaging->Looped = FLooped;
      bool More = false;
      // The base call pulls from the input; the override would read from this queue instead.
      // FlushQueue calls the base BufferReady for the same reason, as the override would queue the
      // block again.
      TMMDSPComponent::BufferLoad(FStaging, More);
      Sleep(1);
      const int32_t Bytes = int32_t(FStaging->dwBytesRecorded);
      if (Bytes <= 0) {
        // The end: on the slot written last, or else the slot read last.
        TGuard G(*FLock);
        // With FWriteIndex 0 and 20 slots, the slot written last is (0 + 19) % 20 = 19. FLastRead
        // is -1 until a slot has been used up, and then there is none to mark.
        const int32_t At = FQueued > 0 ? (FWriteIndex + FSlotCount - 1) % FSlotCount : FLastRead;
        if (At >= 0) FSlots[At]->Flags |= rbEndOfStream;
        break;
      }
      FLoopRequest = FStaging->LoopRequest;
      FLoopCount = FStaging->LoopCount;
      FLoopsLeft = FStaging->LoopsLeft;
      const bool Looped = FStaging->Looped != 0;
      WriteBlock(FStaging->lpData, Bytes, (Looped ? rbLooped : 0) | (More ? 0 : rbEndOfStream));
      FLooped = 0;
      if (!More || FAbort.load()) break;
      Sleep(1);
    }
    if (OnFillQueueEnd) OnFillQueueEnd(this);
  }
  // FWork is reset before FDone is set. In the other order a reader woken by FDone could find
  // FWork still set, skip its request, and then have it erased here.
  ResetEvent(FWork);
  SetEvent(FDone);
}

void TMMRingBuffer::FlushQueue() {
  if (FQueueOpen.load() && QueuedBytes() > 0) {
    if (OnFlushQueue) OnFlushQueue(this);
    // Unlike FillQueue, this loop does not test FAbort, so that ClearQueue can hand on the
    // remaining data after an abort.
    while (QueuedBytes() > 0) {
      const int32_t N = ReadBlock(FStaging->lpData, FFlushSize);
      if (N <= 0) break;
      FStaging->dwBytesRecorded = DWORD(N);
      FStaging->dwBufferLength = DWORD(FFlushSize);
      TMMDSPComponent::BufferReady(FStaging);
      Sleep(1);
    }
    if (OnFlushQueueEnd) OnFlushQueueEnd(this);
  }
  if (FWork) {
    ResetEvent(FWork);
    SetEvent(FDone);
  }
}

// ---------------------------------------------------------------------------------
// The chain

void TMMRingBuffer::Opened() {
  inherited::Opened();
  OpenQueue();
}

void TMMRingBuffer::Closed() {
  CloseQueue();
  inherited::Closed();
}

void TMMRingBuffer::Started() {
  FAbort.store(false);
  inherited::Started();
}

void TMMRingBuffer::Stopped() {
  FPrimed = false;
  // A running fill sees the flag and ends after its current block, which ClearQueue waits for. The
  // flag stays set until Started, whereas Reset clears it itself so that the run can go on.
  FAbort.store(true);
  FLoopRequest = 0;
  ClearQueue();
  inherited::Stopped();
}

void TMMRingBuffer::Reset() {
  FPrimed = false;
  FAbort.store(true);
  FLoopRequest = 0;
  ClearQueue();
  FAbort.store(false);
  inherited::Reset();
}

void TMMRingBuffer::BufferReady(PWaveHdr lpWaveHdr) {
  if (FQueueMode == qmWrite || FQueueMode == qmDuplex) {
    WriteData(lpWaveHdr->lpData, int32_t(lpWaveHdr->dwBytesRecorded), 0, lpWaveHdr->dwUser);
    return;
  }
  inherited::BufferReady(lpWaveHdr);
}

void TMMRingBuffer::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (FQueueMode == qmRead || FQueueMode == qmDuplex) {
    if (!FQueueOpen.load()) return;
    // A disabled read-ahead still serves what is queued before pulls pass straight through to the
    // input.
    if (FEnabled.load() || QueuedBytes() > 0 || FQueueMode == qmDuplex) {
      if (lpWaveHdr->LoopRequest != FLoopRequest) {
        FLoopRequest = lpWaveHdr->LoopRequest;
        FLoopCount = lpWaveHdr->LoopCount;
        FLoopsLeft = lpWaveHdr->LoopsLeft;
        FLooped = 0;
      }
      int32_t Count = int32_t(lpWaveHdr->dwBufferLength);
      uint32_t Flags = 0;
      DWORD_PTR User = 0;
      ReadData(lpWaveHdr->lpData, Count, Flags, User);
      lpWaveHdr->dwBytesRecorded = DWORD(std::max(Count, 0));
      lpWaveHdr->dwUser = User;
      lpWaveHdr->Looped = (Flags & rbLooped) ? -1 : 0;
      MoreBuffers = FQueueMode == qmDuplex || !(Flags & rbEndOfStream);
      return;
    }
  }
  inherited::BufferLoad(lpWaveHdr, MoreBuffers);
}
