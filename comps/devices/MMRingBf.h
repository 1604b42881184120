#pragma once
// The ring buffer: a queue of fixed-size audio slots between the two sides of a chain.
// qmNone is a plain queue filled and drained by code; qmRead a read-ahead (a queue
// thread pulls from the input in large blocks, pulls from the output side are served
// from the queue); qmWrite a write-behind (pushed buffers are queued and a queue thread
// pushes them on in large blocks); qmDuplex pushes fill and pulls empty the queue after
// a pre-roll of half the queue.
//
// Writers and readers may be on different threads; the counts, indexes and slot
// contents change only under the queue lock, which exists while the queue is open.
#include <atomic>
#include <cstdint>

#include "core/MMAlloc.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"
#include "rtl/SysUtils.h"

MM_DECLARE_EXCEPTION(EMMBufferError, Exception);

enum TMMQueueMode { qmNone, qmRead, qmWrite, qmDuplex };

// Slot flags.
inline constexpr uint32_t rbEndOfStream = 1;
inline constexpr uint32_t rbLooped = 2;

class TMMRingBuffer;

class TMMQueueThread : public TMMDSPThread {
  MM_DECLARE_CLASS(TMMQueueThread, TMMDSPThread)
 public:
  explicit TMMQueueThread(TMMRingBuffer* Ring);

 protected:
  void Execute() override;

 private:
  TMMRingBuffer* FRing;
};

class TMMRingBuffer : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMRingBuffer, TMMDSPComponent)
 public:
  explicit TMMRingBuffer(TComponent* AOwner);
  ~TMMRingBuffer() override;

  void OpenQueue();
  void CloseQueue();
  void ClearQueue();
  // Stores one slot (at most BufferSize bytes); what does not fit one slot, or a write
  // to a full queue, fires OnOverlow.
  void WriteData(const void* Data, int32_t Count, uint32_t Flags = 0, DWORD_PTR User = 0);
  void ReadData(void* Data, int32_t& Count, uint32_t& Flags, DWORD_PTR& User);
  // Splits Length into slots while the queue is not full; the last piece carries
  // LastFlags. The bytes written.
  int32_t WriteBlock(const void* Data, int32_t Length, uint32_t LastFlags = 0);
  int32_t ReadBlock(void* Data, int32_t Length);
  bool IsEmpty();
  bool IsFull();
  int32_t QueuedBuffers();
  int32_t QueuedBytes();
  int32_t FreeBytes();
  bool QueueOpen() const { return FQueueOpen.load(); }
  // The bytes of one read-ahead and of one write-behind.
  int32_t FillSize() const { return FFillSize; }
  int32_t FlushSize() const { return FFlushSize; }

  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  void SetBufferSize(int32_t Value) override;

  int32_t NumBuffers() const { return FNumBuffers; }
  void SetNumBuffers(int32_t Value);
  TMMQueueMode QueueMode() const { return FQueueMode; }
  void SetQueueMode(TMMQueueMode Value);
  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool Value) { FEnabled.store(Value); }
  bool WaitIfFull() const { return FWaitIfFull; }
  void SetWaitIfFull(bool Value) { FWaitIfFull = Value; }
  bool LoopIfEmpty() const { return FLoopIfEmpty; }
  void SetLoopIfEmpty(bool Value) { FLoopIfEmpty = Value; }
  int32_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(int32_t Value) { FTimeOut = Value; }

  TNotifyEvent OnOverlow;
  TNotifyEvent OnEmpty;
  TNotifyEvent OnFillQueue;
  TNotifyEvent OnFillQueueEnd;
  TNotifyEvent OnFlushQueue;
  TNotifyEvent OnFlushQueueEnd;

 private:
  friend class TMMQueueThread;
  struct TSlot {
    char* Data;
    uint32_t Length;
    DWORD_PTR User;
    uint32_t Flags;
  };

  bool Threaded() const { return FQueueMode == qmRead || FQueueMode == qmWrite; }
  void CheckClosed();
  void StartWork();
  // Waits for the queue thread to finish its run (always, or when Insist, even when no
  // work was asked for).
  void WaitIdle(bool Insist);
  void FillQueue();
  void FlushQueue();
  void Silence(void* Data, int32_t Count);

  int32_t FNumBuffers = 20;
  TMMQueueMode FQueueMode = qmNone;
  std::atomic<bool> FEnabled{true};
  bool FWaitIfFull = false;
  bool FLoopIfEmpty = false;
  int32_t FTimeOut = 10000;

  TSlot** FSlots = nullptr;
  int32_t FSlotCount = 0;  // slots allocated
  int32_t FQueued = 0;     // under FLock
  int32_t FQueuedBytes = 0;
  int32_t FWriteIndex = 0;
  int32_t FReadIndex = 0;
  int32_t FLastRead = -1;
  bool FPrimed = false;
  std::atomic<bool> FQueueOpen{false};
  std::atomic<bool> FAbort{false};
  // The loop a pull asks for: set by the pulling thread and by Stopped and Reset, read and
  // set by the queue thread, which may be filling at the time.
  std::atomic<int32_t> FLoopRequest{0};
  std::atomic<int32_t> FLoopCount{0};
  std::atomic<int32_t> FLoopsLeft{0};
  std::atomic<int32_t> FLooped{0};
  int32_t FFillSize = 0;
  int32_t FFlushSize = 0;
  PWaveHdr FStaging = nullptr;
  TMMQueueThread* FThread = nullptr;
  HANDLE FAcknowledge = nullptr;
  HANDLE FWork = nullptr;
  HANDLE FDone = nullptr;
  HANDLE FTerminate = nullptr;
  TMMCriticalSection* FLock = nullptr;
  TMMAllocator* FAllocator = nullptr;
};
