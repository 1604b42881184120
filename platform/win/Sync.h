#pragma once
// Events, semaphores, mutexes, the waits on them, Sleep, critical sections and the
// interlocked operations.
//
// Every timed wait takes its deadline from the process clock (base/Clock.h). A wait on a
// handle that is not open fails with WAIT_FAILED (ERROR_INVALID_HANDLE); so does a wait
// in progress when the last handle of its object is closed and the object was not
// signalled. Named objects share their names with the user's other processes (below).
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "base/Handles.h"
#include "base/WinTypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_ABANDONED = WAIT_ABANDONED_0;
inline constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
inline constexpr DWORD ERROR_NOT_OWNER = 288;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};

// Named events, semaphores and mutexes: one object per name in this process (a second
// create gives a handle of the same object); the name exists for the user's other
// processes as long as one of them holds a handle of it, and a create then reports
// ERROR_ALREADY_EXISTS (win/Shared.h). Waiting on a named object of another process is
// not offered: the processes share the name, not the object.
HANDLE CreateEvent(SECURITY_ATTRIBUTES* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

HANDLE CreateSemaphore(SECURITY_ATTRIBUTES* lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                       LPCSTR lpName);
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount);

// Mutexes are recursive; one whose owner ended without releasing it is "abandoned": the
// next wait gets it with WAIT_ABANDONED.
HANDLE CreateMutex(SECURITY_ATTRIBUTES* lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Wait-any returns the first signalled handle in array order and consumes only it;
// wait-all returns once all are signalled at the same time and consumes all of them.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Signals one object (event, semaphore or mutex) and waits for another.
DWORD SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL bAlertable);
void Sleep(DWORD dwMilliseconds);

// Waits while the 4 bytes at Address equal those at CompareAddress, until a wake-up or
// for at most dwMilliseconds; TRUE unless the time ran out (a wake-up may come without a
// change: callers look again). Meant for the moment another thread is inside a short
// piece of work: the wait does not count as blocked for virtual time, and its time-out
// runs on the real clock. WakeByAddressAll wakes every waiter on Address; it takes no lock
// and allocates nothing, so a real-time callback may call it.
BOOL WaitOnAddress(volatile void* Address, void* CompareAddress, size_t AddressSize, DWORD dwMilliseconds);
void WakeByAddressAll(void* Address);

// Critical sections: recursive; TryEnterCriticalSection never blocks. A contended
// EnterCriticalSection blocks as a platform wait (it holds virtual time back only while
// the owner runs) but is not a pause point and handles nothing while it waits.
struct CRITICAL_SECTION {
  std::atomic<DWORD> OwningThread{0};
  LONG RecursionCount = 0;
  std::atomic<LONG> Waiters{0};
  DWORD SpinCount = 0;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using TRTLCriticalSection = CRITICAL_SECTION;

void InitializeCriticalSection(CRITICAL_SECTION* lpCriticalSection);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* lpCriticalSection, DWORD dwSpinCount);
void DeleteCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void EnterCriticalSection(CRITICAL_SECTION* lpCriticalSection);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void LeaveCriticalSection(CRITICAL_SECTION* lpCriticalSection);

// The interlocked operations: full barriers. Increment and Decrement return the new value;
// Exchange, ExchangeAdd and CompareExchange return the previous one.
LONG InterlockedIncrement(volatile LONG* Addend);
LONG InterlockedDecrement(volatile LONG* Addend);
LONG InterlockedExchange(volatile LONG* Target, LONG Value);
LONG InterlockedExchangeAdd(volatile LONG* Addend, LONG Value);
LONG InterlockedCompareExchange(volatile LONG* Destination, LONG Exchange, LONG Comparand);
LONGLONG InterlockedIncrement64(volatile LONGLONG* Addend);
LONGLONG InterlockedDecrement64(volatile LONGLONG* Addend);
void* InterlockedExchangePointer(void* volatile* Target, void* Value);
void* InterlockedCompareExchangePointer(void* volatile* Destination, void* Exchange, void* Comparand);

// ---------------------------------------------------------------------------------
// Platform-internal: the waitable kernel objects and the wait loop. Not for the system's code.
namespace mmkernel {

class TThreadRecord;

// A kernel object that waits can use. Its state and its waiters are guarded by FLock.
class TWaitableObject : public TKernelObject {
 public:
  // Under FLock: whether a wait by Thread would be satisfied now.
  virtual bool SignalledLocked(const TThreadRecord& Thread) const = 0;
  // Under FLock: takes the signal for Thread (resets an auto-reset event, counts a
  // semaphore down, owns a mutex); true when it was an abandoned mutex.
  virtual bool ConsumeLocked(TThreadRecord&) { return false; }
  // Under FLock: signals the object for SignalObjectAndWait; false when the object
  // cannot be signalled.
  virtual bool SignalLocked(TThreadRecord&) { return false; }
  void Closing() override;
  // Under FLock: wakes every waiter so that it looks again.
  void WakeWaitersLocked();

  mutable TKernelMutex FLock;
  bool FClosed = false;
  std::vector<TWaitSlot*> FWaiters;
};

// Extra conditions of a wait; each takes the locks of what it looks at.
class TWaitHook {
 public:
  virtual ~TWaitHook() = default;
  // Handles one piece of pending work (a sent message); true when it did, so that the
  // wait looks again.
  virtual bool Serve() { return false; }
  // True ends the wait with WAIT_OBJECT_0 + the object count.
  virtual bool Ready() = 0;
  // An earlier moment at which Ready may turn true (a window timer).
  virtual int64_t WakeTime() { return ClockInfinite; }
  // A message wait: on the main thread it sleeps in the main thread's event loop, if
  // one is installed (win/Threads.h).
  virtual bool PumpsMessages() const { return false; }
};

// The wait loop behind every platform wait: pause points on entry and exit, main-thread
// calls served on the main thread, the hook's work served, then the objects checked.
// Whoever makes a hook's condition true wakes the waiting thread's slot.
DWORD WaitCore(DWORD Count, const HANDLE* Handles, bool WaitAll, int64_t Deadline, TWaitHook* Hook);
// Sleep to an absolute deadline on the process clock.
void SleepUntil(int64_t Deadline);

}  // namespace mmkernel
