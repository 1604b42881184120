/*
 * Runs a virtual Execute method on a platform thread that the object holds by its handle. The
 * constructor makes that thread suspended; once released it enters ThreadProc, which runs Execute,
 * keeps a std::exception that escapes it, marks the object finished and has OnTerminate called on
 * the main thread.
 */
#include "win/Thread.h"

#include "win/Log.h"
#include "win/Sync.h"

MM_IMPLEMENT_CLASS(TThread)

namespace {
// Indexed by TThreadPriority, so the order must stay that of the enum.
constexpr int PriorityValues[] = {
    THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL};
}  // namespace

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {
  FSuspended.store(CreateSuspended);
  // Always made suspended: a thread created running is let go by AfterConstruction.
  FHandle = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &FThreadID);
  if (!FHandle) throw EThread("Thread creation error: %d", int32_t(GetLastError()));
}

TThread::~TThread() {
  // With FreeOnTerminate the thread deletes its own object and arrives here itself; waiting for
  // its own end would never return.
  if (FHandle && GetCurrentThreadId() != FThreadID) {
    if (!FFinished.load()) {
      Terminate();
      // However it was suspended, it must run to see Terminated.
      DWORD previous;
      // ResumeThread returns the count before the call: from 3 the loop sees 3, 2, 1 and stops,
      // the thread now running.
      do previous = ResumeThread(FHandle);
      while (previous != 0xFFFFFFFF && previous > 1);
      FStarted = true;
    }
    // Also after Finished: the thread still runs DoTerminate on this object.
    WaitForSingleObject(FHandle, INFINITE);
  }
  if (FHandle) CloseHandle(FHandle);
}

void TThread::AfterConstruction() {
  if (!FCreateSuspended && !FStarted) {
    FStarted = true;
    ResumeThread(FHandle);
  }
}

void TThread::Resume() {
  DWORD previous = ResumeThread(FHandle);
  if (previous == 1) {
    FSuspended.store(false);
    FStarted = true;
  }
}

void TThread::Start() {
  if (FStarted) throw EThread("Cannot call Start on a running or suspended thread");
  Resume();
}

void TThread::Suspend() {
  // Set before the call, because a thread that suspends itself returns from SuspendThread only
  // after a Resume, whose false would then be overwritten.
  FSuspended.store(true);
  SuspendThread(FHandle);
}

void TThread::SetSuspended(bool Value) {
  if (Value == Suspended()) return;
  if (Value)
    Suspend();
  else
    Resume();
}

DWORD TThread::WaitFor() {
  // Copied because a FreeOnTerminate thread may delete this object during the wait; no member may
  // be read after it.
  HANDLE handle = FHandle;
  WaitForSingleObject(handle, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(handle, &code);
  return code;
}

void TThread::Synchronize(TThreadMethod Method) {
  if (!Method) return;
  RunOnMainThread([&Method] { Method(); });
}

void TThread::Synchronize(const std::function<void()>& Method) {
  if (!Method) return;
  RunOnMainThread(Method);
}

void TThread::Synchronize(TThread*, TThreadMethod Method) {
  if (!Method) return;
  RunOnMainThread([&Method] { Method(); });
}

TThreadPriority TThread::Priority() const {
  int value = GetThreadPriority(FHandle);
  for (int i = tpIdle; i <= tpTimeCritical; ++i)
    if (PriorityValues[i] == value) return TThreadPriority(i);
  return tpNormal;
}

bool TThread::SetPriority(TThreadPriority Value) {
  if (Value < tpIdle || Value > tpTimeCritical) return false;
  return SetThreadPriority(FHandle, PriorityValues[Value]) != FALSE;
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize(TThreadMethod(this, &TThread::CallOnTerminate));
}

void TThread::CallOnTerminate() {
  if (OnTerminate) OnTerminate(this);
}

DWORD TThread::ThreadProc(LPVOID Parameter) {
  auto* thread = static_cast<TThread*>(Parameter);
  // Only the run time's exceptions are caught: an ExitThread inside Execute unwinds
  // the thread with a forced unwind that must pass.
  try {
    // The destructor relies on this test: it releases a thread that never started when the derived
    // part, and its Execute, are already gone.
    if (!thread->Terminated()) thread->Execute();
  } catch (std::exception&) {
    thread->FFatalException = std::current_exception();
  }
  // Both values are taken before OnTerminate runs, so its handler can no longer change them for
  // this exit.
  bool freeThread = thread->FFreeOnTerminate;
  DWORD result = DWORD(thread->FReturnValue.load());
  thread->FFinished.store(true);
  try {
    thread->DoTerminate();
  } catch (std::exception& e) {
    LogMessage(std::string("Exception in OnTerminate: ") + e.what());
  }
  if (freeThread) thread->Free();
  return result;
}

bool CheckSynchronize(int32_t Timeout) {
  if (GetCurrentThreadId() != MainThreadID)
    throw EThread("CheckSynchronize called on thread $%x, which is not the main thread", int32_t(GetCurrentThreadId()));
  if (RunPendingMainThreadCalls()) return true;
  if (Timeout <= 0) return false;

  class TRanHook : public mmkernel::TWaitHook {
   public:
    TRanHook() : FStart(mmkernel::MainThreadCallsRun()) {}
    // Compares counts instead of looking at the queue, since a call run during the wait has
    // already left it.
    bool Ready() override { return mmkernel::MainThreadCallsRun() != FStart; }
    uint64_t FStart = 0;
  } hook;
  return mmkernel::WaitCore(0, nullptr, false, ClockDeadline(DWORD(Timeout)), &hook) == WAIT_OBJECT_0;
}
