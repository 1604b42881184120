#pragma once
// Threads: creation, cooperative suspension, priorities, exit codes, and the calls
// that run work on the main thread (Synchronize).
//
// Suspension is cooperative: SuspendThread marks the thread, and it stops at its next
// pause point: any platform wait, Sleep, message call, or CheckThreadSuspension. A
// thread that suspends itself stops at once. A thread created with CREATE_SUSPENDED
// stops before its first instruction.
//
// While the main thread waits in any platform wait, it runs the calls that other
// threads hand it through RunOnMainThread, so a worker that synchronizes can never
// deadlock against a main thread waiting for that worker.
#include <cxxabi.h>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "base/Clock.h"
#include "base/Handles.h"
#include "base/WinTypes.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The id of the process's main thread (the one that runs main()).
extern const DWORD MainThreadID;

// Raises the calling thread to real-time priority where the system allows it, else to
// the highest it may take; silently. The audio threads and a thread asking for
// THREAD_PRIORITY_TIME_CRITICAL for itself use it.
void RaiseToAudioPriority();

// Runs Work on a thread of its own that nobody waits for. The thread is detached from its
// start: a thread detached after it was made has a moment at which it may have ended and
// not yet been let go, and a process that exits just then leaves it unjoined. False when
// no thread could be made (Work is then not run).
bool StartDetachedThread(std::function<void()> Work);

HANDLE CreateThread(void* lpThreadAttributes, size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId);
// Both return the previous suspend count, or 0xFFFFFFFF for a bad handle.
DWORD SuspendThread(HANDLE hThread);
DWORD ResumeThread(HANDLE hThread);
// The explicit pause point: returns once the calling thread is not suspended.
void CheckThreadSuspension();

DWORD GetCurrentThreadId();
// A pseudo-handle that means "the calling thread" to the calls that take a thread handle.
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE Thread);
// Accepts the seven Windows levels (-15, -2..2, 15) and maps them onto Linux nice
// values; FALSE when the value is not one of them or the system refuses it.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);
// Ends the calling thread: its stack unwinds (destructors run) and the exit code is set.
// The unwind is the run time's forced unwind: a catch (...) on the way must rethrow it,
// so one that may meet it lets it pass first:
//   catch (TForcedUnwind&) { throw; } catch (...) { ... }
// An exception that leaves a thread's start routine is logged and ends the thread with
// exit code 574 instead of ending the process.
[[noreturn]] void ExitThread(DWORD dwExitCode);
using TForcedUnwind = abi::__forced_unwind;
// The forced unwind carries no exception object, and the undefined-behaviour sanitizer
// takes a catch clause's test of it for a null reference: functions with a clause that
// may meet it carry this.
#define MM_MEETS_FORCED_UNWIND __attribute__((no_sanitize("null")))

// Runs Call on the main thread and waits for it; on the main thread it runs at once.
// An exception that Call raises is raised again in the calling thread.
void RunOnMainThread(const std::function<void()>& Call);
// Runs the calls that other threads are waiting for; true when at least one ran. Only on
// the main thread; elsewhere it does nothing and returns false.
bool RunPendingMainThreadCalls();

// An event loop other than the platform's own that serves the main thread (Qt's). While
// one is installed, the main thread's message waits (GetMessage, WaitMessage,
// MsgWaitForMultipleObjects and the loops built on them) sleep in it and handle its
// events meanwhile, and PeekMessage lets it handle what it has pending. Whatever wakes
// the main thread (a message, a sent message, a main-thread call, an object it waits
// for, its deadline on the process clock) ends the loop's sleep; on virtual time the
// clock counts the main thread as blocked while it sleeps there.
class TMainThreadEventLoop {
 public:
  virtual ~TMainThreadEventLoop() = default;
  // On the main thread: handles what the loop has pending, without waiting.
  virtual void ProcessPending() = 0;
  // On the main thread: handles events, waiting until some come or TimeoutMs of real
  // time pass (INFINITE: no limit; on virtual time the clock wakes the loop instead).
  virtual void Sleep(DWORD TimeoutMs) = 0;
  // From any thread, also while kernel locks are held: ends Sleep early. Only signals.
  virtual void Wake() = 0;
};
// Installs the loop; null removes it.
void SetMainThreadEventLoop(TMainThreadEventLoop* Loop);
// From another thread: work arrived for the main thread's event loop. A wait the main
// thread is in looks again, and virtual time counts it as running until it does.
void WakeMainThread();

// ---------------------------------------------------------------------------------
// Platform-internal: the kernel's record of a thread. Not for the system's code.
namespace mmkernel {

struct TMsgQueue;
class TMutexObject;

class TThreadRecord {
 public:
  DWORD Id = 0;
  bool IsMain = false;
  TWaitSlot Slot;
  // Under Lock.
  mutable TKernelMutex Lock;
  int OsTid = 0;
  DWORD SuspendCount = 0;
  int Priority = THREAD_PRIORITY_NORMAL;
  bool Exited = false;
  std::shared_ptr<TMsgQueue> Queue;  // made by the thread's first message call
  // Touched only by the thread itself.
  std::vector<std::weak_ptr<TMutexObject>> OwnedMutexes;
  // Whether the message being handled came from another thread (InSendMessage).
  std::vector<bool> SendStack;
};

// The calling thread's record; created on first use for threads the platform did not make.
TThreadRecord& CurrentThread();
// The record of a live thread, or null.
std::shared_ptr<TThreadRecord> FindThread(DWORD Id);
// Wakes the thread if it waits, so that it looks again at what it waits for.
void NotifyThread(TThreadRecord& Thread);
// Wakes the main thread's event loop, if one is installed.
void NotifyMainThreadWork();
// The main thread's event loop, or null.
TMainThreadEventLoop* MainThreadEventLoop();
// True while the main thread has calls queued; the number of calls it has run so far.
bool MainThreadCallsPending();
uint64_t MainThreadCallsRun();
// The pause point: returns once Thread (the calling one) is not suspended.
void PauseIfSuspended(TThreadRecord& Thread);

// Exit work of the other kernel parts as a thread ends: first its windows are
// destroyed, then, once it has left the thread table, its queue is closed and its
// mutexes abandoned.
void MessagesThreadExit(TThreadRecord& Thread);
void MessagesThreadClose(TThreadRecord& Thread);
void SyncThreadExit(TThreadRecord& Thread);

}  // namespace mmkernel
