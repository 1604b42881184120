// Timers, DPCs and work items. One DPC thread per process runs the expired timers' DPCs and
// the queued ones at DISPATCH_LEVEL; one worker thread serves the delayed and critical work
// queue at PASSIVE_LEVEL, another the hyper-critical queue at DISPATCH_LEVEL. The threads are
// the platform's own (registered with the clock), so timers run on virtual time in tests.
// Queues are linked through the objects themselves: queueing allocates nothing.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "base/Clock.h"
#include "ntkernel/NtPrivate.h"
#include "ntkernel/Wdm.h"
#include "win/Sync.h"
#include "win/Threads.h"

using namespace mmkernel;

namespace {

// A service thread that sleeps until its next deadline or until it is woken.
struct TServiceThread {
  std::mutex StartLock;
  std::shared_ptr<TThreadRecord> Thread;  // under the service's lock

  template <typename TProc>
  void Ensure(TKernelMutex& Lock, TProc Proc, void* Arg) {
    std::lock_guard<std::mutex> Start(StartLock);
    {
      TKernelGuard Guard(Lock);
      if (Thread) return;
    }
    DWORD Id = 0;
    HANDLE H = CreateThread(nullptr, 0, Proc, Arg, 0, &Id);
    if (!H) return;
    CloseHandle(H);
    auto Record = FindThread(Id);
    TKernelGuard Guard(Lock);
    if (!Thread) Thread = Record;
  }
  void Wake(TKernelMutex& Lock) {
    std::shared_ptr<TThreadRecord> T;
    {
      TKernelGuard Guard(Lock);
      T = Thread;
    }
    if (T) NotifyThread(*T);
  }
};

// --- DPCs and timers --------------------------------------------------------------------------

struct TDpcService {
  TKernelMutex Lock;
  KTIMER* Timers = nullptr;
  KDPC* Head = nullptr;
  KDPC* Tail = nullptr;
  uint64_t NextSequence = 1;
  uint64_t RunningSequence = 0;  // 0: none runs
  DWORD ThreadId = 0;
  TServiceThread Service;
  // Threads waiting in KeFlushQueuedDpcs.
  std::vector<TWaitSlot*> Flushers;
  bool Held = false;  // a test holds the DPCs back
};

TDpcService& Dpcs() {
  static TDpcService* S = new TDpcService;
  return *S;
}

// Under the lock.
void QueueLocked(TDpcService& S, KDPC* Dpc) {
  Dpc->Queued = 1;
  Dpc->Next = nullptr;
  Dpc->Sequence = S.NextSequence++;
  if (S.Tail)
    S.Tail->Next = Dpc;
  else
    S.Head = Dpc;
  S.Tail = Dpc;
}

bool UnqueueLocked(TDpcService& S, KDPC* Dpc) {
  KDPC* Prev = nullptr;
  for (KDPC* D = S.Head; D; Prev = D, D = D->Next) {
    if (D != Dpc) continue;
    (Prev ? Prev->Next : S.Head) = D->Next;
    if (S.Tail == D) S.Tail = Prev;
    D->Next = nullptr;
    D->Queued = 0;
    return true;
  }
  return false;
}

bool UnlinkTimerLocked(TDpcService& S, KTIMER* Timer) {
  KTIMER* Prev = nullptr;
  for (KTIMER* T = S.Timers; T; Prev = T, T = T->Next) {
    if (T != Timer) continue;
    (Prev ? Prev->Next : S.Timers) = T->Next;
    T->Next = nullptr;
    return true;
  }
  return false;
}

MM_MEETS_FORCED_UNWIND DWORD DpcThread(LPVOID) {
  TDpcService& S = Dpcs();
  TThreadRecord& Self = CurrentThread();
  RaiseToAudioPriority();
  {
    TKernelGuard Guard(S.Lock);
    S.ThreadId = GetCurrentThreadId();
  }
  for (;;) {
    PrepareSlot(Self.Slot);
    TKernelLock Lock(S.Lock);
    const int64_t Now = ClockNow();
    int64_t Next = ClockInfinite;
    for (KTIMER* T = S.Timers; T;) {
      KTIMER* After = T->Next;
      if (T->Due <= Now) {
        if (T->Dpc && !T->Dpc->Queued) QueueLocked(S, T->Dpc);
        if (T->Period > 0) {
          // Keep the phase; ticks missed by a late thread are skipped, not bunched.
          do T->Due += T->Period;
          while (T->Due <= Now);
        } else {
          UnlinkTimerLocked(S, T);
          T->Set = 0;
        }
      }
      if (T->Set && T->Due < Next) Next = T->Due;
      T = After;
    }
    if (KDPC* D = S.Held ? nullptr : S.Head) {
      S.Head = D->Next;
      if (!S.Head) S.Tail = nullptr;
      D->Next = nullptr;
      D->Queued = 0;
      S.RunningSequence = D->Sequence;
      const PKDEFERRED_ROUTINE Routine = D->DeferredRoutine;
      PVOID Context = D->DeferredContext, A1 = D->SystemArgument1, A2 = D->SystemArgument2;
      Lock.unlock();
      {
        TIrqlScope Dispatch(DISPATCH_LEVEL);
        if (Routine) Routine(D, Context, A1, A2);
      }
      Lock.lock();
      S.RunningSequence = 0;
      for (TWaitSlot* F : S.Flushers) WakeSlot(*F);
      continue;
    }
    Lock.unlock();
    BlockSlot(Self.Slot, Next);
  }
  return 0;
}

void EnsureDpcThread() {
  TDpcService& S = Dpcs();
  S.Service.Ensure(S.Lock, &DpcThread, nullptr);
  S.Service.Wake(S.Lock);
}

class TFlushHook : public TWaitHook {
 public:
  explicit TFlushHook(uint64_t Target) : FTarget(Target) {}
  bool Ready() override {
    TDpcService& S = Dpcs();
    TKernelGuard Guard(S.Lock);
    if (S.RunningSequence != 0 && S.RunningSequence < FTarget) return false;
    for (KDPC* D = S.Head; D; D = D->Next)
      if (D->Sequence < FTarget) return false;
    return true;
  }

 private:
  uint64_t FTarget;
};

}  // namespace

void KeInitializeDpc(KDPC* Dpc, PKDEFERRED_ROUTINE Routine, PVOID Context) {
  Dpc->DeferredRoutine = Routine;
  Dpc->DeferredContext = Context;
  Dpc->SystemArgument1 = nullptr;
  Dpc->SystemArgument2 = nullptr;
  Dpc->Next = nullptr;
  Dpc->Sequence = 0;
  Dpc->Queued = 0;
}

BOOLEAN KeInsertQueueDpc(KDPC* Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  TDpcService& S = Dpcs();
  {
    TKernelGuard Guard(S.Lock);
    if (Dpc->Queued) return FALSE;
    Dpc->SystemArgument1 = SystemArgument1;
    Dpc->SystemArgument2 = SystemArgument2;
    QueueLocked(S, Dpc);
  }
  EnsureDpcThread();
  return TRUE;
}

BOOLEAN KeRemoveQueueDpc(KDPC* Dpc) {
  TDpcService& S = Dpcs();
  TKernelGuard Guard(S.Lock);
  return UnqueueLocked(S, Dpc) ? TRUE : FALSE;
}

void KeFlushQueuedDpcs() {
  TDpcService& S = Dpcs();
  uint64_t Target;
  {
    TKernelGuard Guard(S.Lock);
    // From a DPC itself: the others wait for it, it cannot wait for them.
    if (S.ThreadId == GetCurrentThreadId()) return;
    Target = S.NextSequence;
  }
  MM_VERIFY_PASSIVE("KeFlushQueuedDpcs");
  TWaitSlot* Slot = &CurrentThread().Slot;
  {
    TKernelGuard Guard(S.Lock);
    S.Flushers.push_back(Slot);
  }
  TFlushHook Hook(Target);
  WaitCore(0, nullptr, false, ClockInfinite, &Hook);
  TKernelGuard Guard(S.Lock);
  for (size_t I = 0; I < S.Flushers.size(); ++I)
    if (S.Flushers[I] == Slot) {
      S.Flushers.erase(S.Flushers.begin() + std::ptrdiff_t(I));
      break;
    }
}

void KeInitializeTimerEx(KTIMER* Timer, TIMER_TYPE Type) {
  Timer->Due = 0;
  Timer->Period = 0;
  Timer->Dpc = nullptr;
  Timer->Next = nullptr;
  Timer->Type = Type;
  Timer->Set = 0;
}

BOOLEAN KeSetTimerEx(KTIMER* Timer, LARGE_INTEGER DueTime, LONG Period, KDPC* Dpc) {
  TDpcService& S = Dpcs();
  BOOLEAN Was;
  {
    TKernelGuard Guard(S.Lock);
    Was = Timer->Set ? TRUE : FALSE;
    if (!Timer->Set) {
      Timer->Next = S.Timers;
      S.Timers = Timer;
    }
    // A relative time is negative; an absolute one is taken as due now.
    const int64_t Delay = DueTime.QuadPart < 0 ? -DueTime.QuadPart * 100 : 0;
    Timer->Due = ClockNow() + Delay;
    Timer->Period = Period > 0 ? int64_t(Period) * 1000000 : 0;
    Timer->Dpc = Dpc;
    Timer->Set = 1;
  }
  EnsureDpcThread();
  return Was;
}

BOOLEAN KeCancelTimer(KTIMER* Timer) {
  TDpcService& S = Dpcs();
  TKernelGuard Guard(S.Lock);
  const bool Was = UnlinkTimerLocked(S, Timer);
  Timer->Set = 0;
  return Was ? TRUE : FALSE;
}

// --- work items ---------------------------------------------------------------------------------

struct IO_WORKITEM {
  DEVICE_OBJECT* Device;
  // The driver of Device when the item was queued: its module stays loaded until the
  // routine has returned.
  DRIVER_OBJECT* Driver;
  PIO_WORKITEM_ROUTINE Routine;
  PVOID Context;
  IO_WORKITEM* Next;
  LONG Queued;
};

namespace {

struct TWorkQueue {
  TKernelMutex Lock;
  IO_WORKITEM* Head = nullptr;
  IO_WORKITEM* Tail = nullptr;
  KIRQL Level = PASSIVE_LEVEL;
  bool RealTime = false;
  // The driver whose routine the queue's thread is running, until it takes the next item.
  DRIVER_OBJECT* RunningDriver = nullptr;
  TServiceThread Service;
};

TWorkQueue& WorkQueue(bool HyperCritical) {
  static TWorkQueue* Queues = [] {
    auto* Q = new TWorkQueue[2];
    Q[1].Level = DISPATCH_LEVEL;
    Q[1].RealTime = true;
    return Q;
  }();
  return Queues[HyperCritical ? 1 : 0];
}

MM_MEETS_FORCED_UNWIND DWORD WorkerThread(LPVOID Arg) {
  TWorkQueue& Q = *static_cast<TWorkQueue*>(Arg);
  TThreadRecord& Self = CurrentThread();
  if (Q.RealTime) RaiseToAudioPriority();
  for (;;) {
    PrepareSlot(Self.Slot);
    TKernelLock Lock(Q.Lock);
    Q.RunningDriver = nullptr;
    if (IO_WORKITEM* W = Q.Head) {
      Q.Head = W->Next;
      if (!Q.Head) Q.Tail = nullptr;
      W->Next = nullptr;
      const PIO_WORKITEM_ROUTINE Routine = W->Routine;
      DEVICE_OBJECT* Device = W->Device;
      PVOID Context = W->Context;
      Q.RunningDriver = W->Driver;
      // Cleared before it runs: the routine may queue its item again.
      W->Queued = 0;
      Lock.unlock();
      TIrqlScope Level(Q.Level);
      if (Routine) Routine(Device, Context);
      continue;
    }
    Lock.unlock();
    BlockSlot(Self.Slot, ClockInfinite);
  }
  return 0;
}

}  // namespace

PIO_WORKITEM IoAllocateWorkItem(DEVICE_OBJECT* DeviceObject) {
  auto* W = static_cast<IO_WORKITEM*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), PoolTag("IoWk")));
  if (!W) return nullptr;
  W->Device = DeviceObject;
  W->Driver = nullptr;
  W->Routine = nullptr;
  W->Context = nullptr;
  W->Next = nullptr;
  W->Queued = 0;
  return W;
}

void IoFreeWorkItem(PIO_WORKITEM Item) { ExFreePool(Item); }

void IoQueueWorkItem(PIO_WORKITEM Item, PIO_WORKITEM_ROUTINE Routine, WORK_QUEUE_TYPE QueueType, PVOID Context) {
  if (!Item) return;
  TWorkQueue& Q = WorkQueue(QueueType == HyperCriticalWorkQueue);
  {
    TKernelGuard Guard(Q.Lock);
    if (Item->Queued) return;
    Item->Queued = 1;
    Item->Driver = Item->Device ? Item->Device->DriverObject : nullptr;
    Item->Routine = Routine;
    Item->Context = Context;
    Item->Next = nullptr;
    if (Q.Tail)
      Q.Tail->Next = Item;
    else
      Q.Head = Item;
    Q.Tail = Item;
  }
  Q.Service.Ensure(Q.Lock, &WorkerThread, &Q);
  Q.Service.Wake(Q.Lock);
}

void NtkAwaitWorkItems(DRIVER_OBJECT* Driver) {
  auto Pending = [Driver] {
    for (bool HyperCritical : {false, true}) {
      TWorkQueue& Q = WorkQueue(HyperCritical);
      TKernelGuard Guard(Q.Lock);
      if (Q.RunningDriver == Driver) return true;
      for (IO_WORKITEM* W = Q.Head; W; W = W->Next)
        if (W->Driver == Driver) return true;
    }
    return false;
  };
  // A routine that keeps queueing itself is not waited for without end.
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Pending() && std::chrono::steady_clock::now() < Limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void NtkHoldDpcs(bool Hold) {
  TDpcService& S = Dpcs();
  {
    TKernelGuard Guard(S.Lock);
    S.Held = Hold;
  }
  S.Service.Wake(S.Lock);
}

namespace mmkernel {

void StartKernelThreads() {
  EnsureDpcThread();
  for (bool Hyper : {false, true}) {
    TWorkQueue& Q = WorkQueue(Hyper);
    Q.Service.Ensure(Q.Lock, &WorkerThread, &Q);
  }
}

}  // namespace mmkernel
