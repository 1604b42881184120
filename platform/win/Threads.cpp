#include "win/Threads.h"

#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <unordered_map>

#include "win/Log.h"
#include "win/Sync.h"

using namespace mmkernel;

extern const DWORD MainThreadID = 0x1000;

void RaiseToAudioPriority() {
  sched_param P{};
  P.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), 70);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &P) == 0) return;
  // Not allowed: the lowest nice value the process may take.
  rlimit Limit{};
  int Nice = 0;
  if (getrlimit(RLIMIT_NICE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY) Nice = 20 - int(Limit.rlim_cur);
  if (Limit.rlim_cur == RLIM_INFINITY) Nice = -20;
  for (int N = std::max(Nice, -20); N < 0; ++N)
    if (setpriority(PRIO_PROCESS, 0, N) == 0) return;
}

namespace {

inline constexpr DWORD ERROR_UNHANDLED_EXCEPTION = 574;
inline constexpr DWORD MaximumSuspendCount = 127;
const HANDLE CurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(intptr_t(-2));

struct TMainCall {
  std::function<void()> Call;
  std::exception_ptr Error;
  bool Done = false;
  std::shared_ptr<TThreadRecord> Waiter;
};

struct TThreadTable {
  TKernelMutex ThreadLock;
  std::unordered_map<DWORD, std::shared_ptr<TThreadRecord>> Threads;  // under ThreadLock
  DWORD NextId = MainThreadID + 4;                                    // under ThreadLock
  TKernelMutex CallLock;
  std::deque<std::shared_ptr<TMainCall>> MainCalls;  // under CallLock, with each call's state
  uint64_t MainCallsRun = 0;                         // under CallLock
  std::atomic<TMainThreadEventLoop*> Loop{nullptr};
};

TThreadTable& Table() {
  static TThreadTable* table = new TThreadTable;  // outlives every static destructor
  return *table;
}

int CurrentOsTid() { return int(gettid()); }

// A new record with a fresh id (or Id), in the table and on the clock's list.
std::shared_ptr<TThreadRecord> NewRecord(DWORD Id, bool Registered) {
  auto record = std::make_shared<TThreadRecord>();
  record->Slot.Registered = Registered;
  {
    TKernelGuard guard(Table().ThreadLock);
    if (!Id) {
      Id = Table().NextId;
      Table().NextId += 4;
    }
    record->Id = Id;
    Table().Threads[Id] = record;
  }
  AddSlot(&record->Slot);
  return record;
}

// The main thread's record exists from the moment the platform is loaded, so that
// virtual time never runs ahead of a main thread that has not waited yet.
std::shared_ptr<TThreadRecord>& MainRecord() {
  static auto* record = [] {
    auto r = NewRecord(MainThreadID, true);
    r->IsMain = true;
    r->OsTid = int(getpid());
    return new std::shared_ptr<TThreadRecord>(r);
  }();
  return *record;
}
[[maybe_unused]] const bool GMainRecordMade = (MainRecord(), true);

// The waitable object behind a thread handle: signalled when the thread has ended.
class TThreadObject : public TWaitableObject {
 public:
  bool SignalledLocked(const TThreadRecord&) const override { return FFinished; }
  std::shared_ptr<TThreadRecord> FRecord;
  LPTHREAD_START_ROUTINE FStart = nullptr;
  LPVOID FParameter = nullptr;
  // Under FLock.
  bool FFinished = false;
  DWORD FExitCode = STILL_ACTIVE;
};

// The thread object of each live platform thread, for GetCurrentThread and the exit.
thread_local TThreadRecord* GCurrent = nullptr;
thread_local std::shared_ptr<TThreadObject> GCurrentObject;
thread_local DWORD GExitCode = 0;

void FinishThread(TThreadRecord& Record, TThreadObject* Object, DWORD ExitCode) {
  MessagesThreadExit(Record);
  {
    TKernelGuard guard(Table().ThreadLock);
    Table().Threads.erase(Record.Id);
  }
  {
    TKernelGuard guard(Record.Lock);
    Record.Exited = true;
  }
  MessagesThreadClose(Record);
  SyncThreadExit(Record);
  if (Object) {
    TKernelGuard guard(Object->FLock);
    Object->FFinished = true;
    Object->FExitCode = ExitCode;
    Object->WakeWaitersLocked();
  }
  // Last: the waiters woken above count as running, so time cannot jump past them.
  RemoveSlot(&Record.Slot);
}

// Threads that the platform did not create get a record on first use; it goes when the
// thread ends.
struct TForeignThread {
  std::shared_ptr<TThreadRecord> Record;
  ~TForeignThread() {
    if (Record) FinishThread(*Record, nullptr, 0);
  }
};
thread_local TForeignThread GForeign;

std::shared_ptr<TThreadObject> ThreadObject(HANDLE hThread) {
  if (hThread == CurrentThreadPseudoHandle) return GCurrentObject;
  return ReferenceHandleAs<TThreadObject>(hThread);
}

// The record behind a handle: a platform thread's, or the caller's for the pseudo-handle.
std::shared_ptr<TThreadRecord> ThreadRecordOf(HANDLE hThread) {
  if (hThread == CurrentThreadPseudoHandle) {
    TThreadRecord& self = CurrentThread();
    if (self.IsMain) return MainRecord();
    if (GCurrentObject) return GCurrentObject->FRecord;
    return GForeign.Record;
  }
  auto object = ReferenceHandleAs<TThreadObject>(hThread);
  return object ? object->FRecord : nullptr;
}

int NiceFor(int Priority) {
  switch (Priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
  }
  return INT_MIN;
}

// ExitThread ends a thread with the run time's forced unwind.
MM_MEETS_FORCED_UNWIND void* ThreadEntry(void* Arg) {
  std::shared_ptr<TThreadObject> object;
  {
    std::unique_ptr<std::shared_ptr<TThreadObject>> owned(static_cast<std::shared_ptr<TThreadObject>*>(Arg));
    object = std::move(*owned);
  }
  TThreadRecord& record = *object->FRecord;
  GCurrent = &record;
  GCurrentObject = object;
  struct TExitGuard {
    TThreadRecord& Record;
    std::shared_ptr<TThreadObject> Object;
    ~TExitGuard() {
      FinishThread(Record, Object.get(), GExitCode);
      GCurrentObject.reset();
    }
  } guard{record, object};
  {
    TKernelGuard lock(record.Lock);
    record.OsTid = CurrentOsTid();
    if (record.Priority != THREAD_PRIORITY_NORMAL)
      setpriority(PRIO_PROCESS, id_t(record.OsTid), NiceFor(record.Priority));
  }
  PauseIfSuspended(record);
  // Only the run time's exceptions are caught: ExitThread's forced unwind must pass.
  try {
    GExitCode = object->FStart(object->FParameter);
  } catch (std::exception& e) {
    LogMessage(std::string("Unhandled exception in thread: ") + e.what());
    GExitCode = ERROR_UNHANDLED_EXCEPTION;
  }
  return nullptr;
}

}  // namespace

namespace mmkernel {

TThreadRecord& CurrentThread() {
  if (GCurrent) return *GCurrent;
  if (CurrentOsTid() == int(getpid())) {
    GCurrent = MainRecord().get();
    return *GCurrent;
  }
  GForeign.Record = NewRecord(0, false);
  {
    TKernelGuard guard(GForeign.Record->Lock);
    GForeign.Record->OsTid = CurrentOsTid();
  }
  GCurrent = GForeign.Record.get();
  return *GCurrent;
}

std::shared_ptr<TThreadRecord> FindThread(DWORD Id) {
  TKernelGuard guard(Table().ThreadLock);
  auto& threads = Table().Threads;
  auto it = threads.find(Id);
  return it == threads.end() ? nullptr : it->second;
}

void NotifyThread(TThreadRecord& Thread) { WakeSlot(Thread.Slot); }

void NotifyMainThreadWork() {
  if (auto* loop = Table().Loop.load()) loop->Wake();
}

TMainThreadEventLoop* MainThreadEventLoop() { return Table().Loop.load(); }

bool MainThreadCallsPending() {
  TKernelGuard guard(Table().CallLock);
  return !Table().MainCalls.empty();
}

uint64_t MainThreadCallsRun() {
  TKernelGuard guard(Table().CallLock);
  return Table().MainCallsRun;
}

void PauseIfSuspended(TThreadRecord& Thread) {
  for (;;) {
    PrepareSlot(Thread.Slot);
    {
      TKernelGuard guard(Thread.Lock);
      if (Thread.SuspendCount == 0) return;
    }
    BlockSlot(Thread.Slot, ClockInfinite);
  }
}

}  // namespace mmkernel

// ---------------------------------------------------------------------------------

HANDLE CreateThread(void*, size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, DWORD* lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<TThreadObject>();
  object->FStart = lpStartAddress;
  object->FParameter = lpParameter;
  // Registered before it runs: virtual time waits for the new thread from the start.
  object->FRecord = NewRecord(0, true);
  {
    TKernelGuard guard(object->FRecord->Lock);
    object->FRecord->SuspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The size asked for is what Windows commits at first; the stack still reserves the
  // program's default, so a small size never gives a small stack. Only a size above the
  // default makes the stack larger.
  size_t defaultSize = 0;
  pthread_attr_getstacksize(&attr, &defaultSize);
  if (dwStackSize > defaultSize) pthread_attr_setstacksize(&attr, dwStackSize);
  pthread_t thread;
  // The new thread holds its own reference: the handle may be closed before it starts.
  auto* reference = new std::shared_ptr<TThreadObject>(object);
  int error = pthread_create(&thread, &attr, ThreadEntry, reference);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    delete reference;
    {
      TKernelGuard guard(Table().ThreadLock);
      Table().Threads.erase(object->FRecord->Id);
    }
    RemoveSlot(&object->FRecord->Slot);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId) *lpThreadId = object->FRecord->Id;
  return CreateHandle(object);
}

DWORD SuspendThread(HANDLE hThread) {
  auto record = ThreadRecordOf(hThread);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFF;
  }
  DWORD previous;
  {
    TKernelGuard guard(record->Lock);
    previous = record->SuspendCount;
    if (previous >= MaximumSuspendCount) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0xFFFFFFFF;
    }
    ++record->SuspendCount;
  }
  // A thread that suspends itself stops here.
  if (record.get() == &CurrentThread()) PauseIfSuspended(*record);
  return previous;
}

DWORD ResumeThread(HANDLE hThread) {
  auto record = ThreadRecordOf(hThread);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFF;
  }
  TKernelGuard guard(record->Lock);
  DWORD previous = record->SuspendCount;
  if (previous > 0 && --record->SuspendCount == 0) NotifyThread(*record);
  return previous;
}

void CheckThreadSuspension() { PauseIfSuspended(CurrentThread()); }

DWORD GetCurrentThreadId() { return CurrentThread().Id; }

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle; }

DWORD GetThreadId(HANDLE Thread) {
  auto record = ThreadRecordOf(Thread);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return record->Id;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  auto record = ThreadRecordOf(hThread);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int nice = NiceFor(nPriority);
  if (nice == INT_MIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TKernelGuard guard(record->Lock);
  if (record->Exited) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    // Virtual time runs the threads due at one moment in the order of the priorities
    // they asked for, whether or not the system grants the niceness.
    TKernelGuard slot(record->Slot.Lock);
    record->Slot.Priority = nPriority;
  }
  // The calling thread asking for time-critical work gets the audio threads' scheduling where
  // the system allows it (a wave-out callback raises its thread so).
  if (nPriority == THREAD_PRIORITY_TIME_CRITICAL && record.get() == &CurrentThread()) {
    RaiseToAudioPriority();
    record->Priority = nPriority;
    return TRUE;
  }
  // A thread that has not started yet takes its priority when it starts.
  if (record->OsTid != 0 && setpriority(PRIO_PROCESS, id_t(record->OsTid), nice) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  record->Priority = nPriority;
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  auto record = ThreadRecordOf(hThread);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  TKernelGuard guard(record->Lock);
  return record->Priority;
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
  auto object = ThreadObject(hThread);
  if (!object) {
    if (hThread == CurrentThreadPseudoHandle && lpExitCode) {
      *lpExitCode = STILL_ACTIVE;
      return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TKernelGuard guard(object->FLock);
  *lpExitCode = object->FExitCode;
  return TRUE;
}

void ExitThread(DWORD dwExitCode) {
  GExitCode = dwExitCode;
  // Unwinds the stack with the run time's forced unwind; the thread's exit guard runs.
  pthread_exit(nullptr);
}

// ---------------------------------------------------------------------------------

void RunOnMainThread(const std::function<void()>& Call) {
  TThreadRecord& self = CurrentThread();
  if (self.IsMain) {
    Call();
    return;
  }
  auto call = std::make_shared<TMainCall>();
  call->Call = Call;
  call->Waiter = FindThread(self.Id);
  {
    TKernelGuard guard(Table().CallLock);
    Table().MainCalls.push_back(call);
  }
  NotifyThread(*MainRecord());
  NotifyMainThreadWork();

  class TDoneHook : public TWaitHook {
   public:
    explicit TDoneHook(TMainCall& C) : FCall(C) {}
    bool Ready() override {
      TKernelGuard guard(Table().CallLock);
      return FCall.Done;
    }
    TMainCall& FCall;
  } hook(*call);
  WaitCore(0, nullptr, false, ClockInfinite, &hook);
  if (call->Error) std::rethrow_exception(call->Error);
}

MM_MEETS_FORCED_UNWIND bool RunPendingMainThreadCalls() {
  if (!CurrentThread().IsMain) return false;
  bool ran = false;
  for (;;) {
    std::shared_ptr<TMainCall> call;
    {
      TKernelGuard guard(Table().CallLock);
      if (Table().MainCalls.empty()) break;
      call = Table().MainCalls.front();
      Table().MainCalls.pop_front();
    }
    std::exception_ptr error;
    auto finish = [&] {
      {
        TKernelGuard guard(Table().CallLock);
        ++Table().MainCallsRun;
        call->Error = error;
        call->Done = true;
      }
      if (call->Waiter) NotifyThread(*call->Waiter);
    };
    try {
      call->Call();
    } catch (TForcedUnwind&) {
      finish();  // the caller must not wait for a thread that is ending
      throw;
    } catch (...) {
      error = std::current_exception();
    }
    ran = true;
    finish();
  }
  return ran;
}

void SetMainThreadEventLoop(TMainThreadEventLoop* Loop) { Table().Loop.store(Loop); }

void WakeMainThread() { NotifyThread(*MainRecord()); }

bool StartDetachedThread(std::function<void()> Work) {
  auto* Job = new std::function<void()>(std::move(Work));
  pthread_attr_t Attr;
  if (pthread_attr_init(&Attr) != 0) {
    delete Job;
    return false;
  }
  pthread_attr_setdetachstate(&Attr, PTHREAD_CREATE_DETACHED);
  pthread_t Thread;
  const int Error = pthread_create(
      &Thread, &Attr,
      [](void* P) -> void* {
        std::unique_ptr<std::function<void()>> Own(static_cast<std::function<void()>*>(P));
        (*Own)();
        return nullptr;
      },
      Job);
  pthread_attr_destroy(&Attr);
  if (Error != 0) delete Job;
  return Error == 0;
}
