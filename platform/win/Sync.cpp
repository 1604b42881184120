/*
 * Implements waitable events, semaphores and mutexes, plus critical sections, address waits and
 * interlocked operations. The handle-based objects share one wait path: WaitCore puts the thread's
 * slot on each object's list, then checks and blocks in turn until a state can be consumed, a hook
 * is ready, the deadline passes or an object closes. Object state changes under that object's
 * FLock; signalling wakes the listed slots, and the woken threads check again for themselves.
 * Named objects are first looked up in a process-wide table. Critical sections use an atomic owner
 * and their own waiter table instead, and address waits go straight to the futex call.
 */
#include "win/Sync.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <algorithm>
#include <unordered_map>

#include "base/KernelLevel.h"
#include "base/RealTime.h"
#include "win/Messages.h"
#include "win/Paths.h"
#include "win/Shared.h"
#include "win/Threads.h"

using namespace mmkernel;

namespace {

class TEventObject : public TWaitableObject {
 public:
  TEventObject(bool Manual, bool Initial) : FManual(Manual), FSignalled(Initial) {}
  bool SignalledLocked(const TThreadRecord&) const override { return FSignalled; }
  // An auto-reset event lets one wait through by clearing itself here; a manual one stays set
  // until Reset. The answer tells WaitCore whether the object was abandoned, which an event cannot
  // be.
  bool ConsumeLocked(TThreadRecord&) override {
    if (!FManual) FSignalled = false;
    return false;
  }
  bool SignalLocked(TThreadRecord&) override {
    Set();
    return true;
  }
  // Wakes every listed waiter even for an auto-reset event. The first to take FLock consumes the
  // signal; the others find it cleared and block again. The caller holds FLock.
  void Set() {
    FSignalled = true;
    WakeWaitersLocked();
  }
  void Reset() { FSignalled = false; }

 private:
  bool FManual;
  bool FSignalled;
};

class TSemaphoreObject : public TWaitableObject {
 public:
  TSemaphoreObject(LONG Initial, LONG Maximum) : FCount(Initial), FMaximum(Maximum) {}
  bool SignalledLocked(const TThreadRecord&) const override { return FCount > 0; }
  bool ConsumeLocked(TThreadRecord&) override {
    --FCount;
    return false;
  }
  bool SignalLocked(TThreadRecord&) override { return Release(1, nullptr); }
  // Fails without changing the count or Previous when Count is not positive or would pass the
  // maximum. Comparing with the remaining room avoids overflow in a sum: with a count of 3 and a
  // maximum of 5, releasing 2 succeeds and releasing 3 fails.
  bool Release(LONG Count, LONG* Previous) {
    if (Count <= 0 || Count > FMaximum - FCount) return false;
    if (Previous) *Previous = FCount;
    FCount += Count;
    WakeWaitersLocked();
    return true;
  }

 private:
  LONG FCount;
  LONG FMaximum;
};

// Waiters of contended critical sections, by address.
struct TSectionWaiters {
  TKernelMutex Lock;
  std::unordered_map<const void*, std::vector<TWaitSlot*>> Slots;  // under Lock
};

TSectionWaiters& SectionWaiters() {
  static auto* waiters = new TSectionWaiters;
  return *waiters;
}

// Removes one entry only. A wait on any that names the same object twice lists its slot twice, and
// its two cleanup calls then remove one each.
void RemoveWaiter(std::vector<TWaitSlot*>& Waiters, TWaitSlot* Slot) {
  for (size_t i = 0; i < Waiters.size(); ++i)
    if (Waiters[i] == Slot) {
      Waiters.erase(Waiters.begin() + i);
      return;
    }
}

}  // namespace

namespace mmkernel {

// A recursive lock owned by a thread id, with 0 meaning free. The owner's thread record lists the
// mutexes it holds, so that SyncThreadExit can release them as abandoned.
class TMutexObject : public TWaitableObject {
 public:
  bool SignalledLocked(const TThreadRecord& Thread) const override { return FOwner == 0 || FOwner == Thread.Id; }
  // Call only when SignalledLocked holds for this thread: any owner other than the caller would be
  // overwritten. Taking it again just deepens the recursion; the first take records it with the
  // thread and reports an abandonment once, clearing the flag for later owners.
  bool ConsumeLocked(TThreadRecord& Thread) override {
    if (FOwner == Thread.Id) {
      ++FRecursion;
      return false;
    }
    FOwner = Thread.Id;
    FRecursion = 1;
    Thread.OwnedMutexes.push_back(std::static_pointer_cast<TMutexObject>(shared_from_this()));
    bool abandoned = FAbandoned;
    FAbandoned = false;
    return abandoned;
  }
  bool SignalLocked(TThreadRecord& Thread) override { return Release(Thread); }
  // Only the owner may release, and only the release matching its first take frees the mutex.
  // After three takes, two releases lower FRecursion to 1 and wake nobody; the third sets the
  // owner to 0 and wakes the waiters.
  bool Release(TThreadRecord& Thread) {
    if (FOwner != Thread.Id) return false;
    if (--FRecursion == 0) {
      FOwner = 0;
      Forget(Thread);
      WakeWaitersLocked();
    }
    return true;
  }
  // The owner ended while holding it.
  void Abandon() {
    FOwner = 0;
    FRecursion = 0;
    FAbandoned = true;
    WakeWaitersLocked();
  }
  DWORD FOwner = 0;

 private:
  void Forget(TThreadRecord& Thread) {
    auto& owned = Thread.OwnedMutexes;
    // Entries are weak references, so each is locked to compare it with this object; one whose
    // mutex is gone yields null and is passed over.
    for (size_t i = 0; i < owned.size(); ++i)
      if (owned[i].lock().get() == this) {
        owned.erase(owned.begin() + i);
        return;
      }
  }
  LONG FRecursion = 0;
  bool FAbandoned = false;
};

// Waiters wake, see FClosed and fail with ERROR_INVALID_HANDLE, unless the object is signalled for
// them: WaitCore tests that first.
void TWaitableObject::Closing() {
  TKernelGuard guard(FLock);
  FClosed = true;
  WakeWaitersLocked();
}

void TWaitableObject::WakeWaitersLocked() {
  for (auto* slot : FWaiters) WakeSlot(*slot);
}

void SyncThreadExit(TThreadRecord& Thread) {
  // The list is moved out before the loop, so Abandon need not edit it. A mutex destroyed
  // meanwhile fails to lock and is skipped.
  auto owned = std::move(Thread.OwnedMutexes);
  Thread.OwnedMutexes.clear();
  for (auto& weak : owned)
    if (auto mutex = weak.lock()) {
      TKernelGuard guard(mutex->FLock);
      if (mutex->FOwner == Thread.Id) mutex->Abandon();
    }
}

// Waits on Count objects until Deadline, a clock time rather than a duration. Count may be 0,
// which leaves only the hook and the deadline to end the wait. Handle errors return before the
// slot is listed anywhere; later exits must pass the cleanup at the end.
DWORD WaitCore(DWORD Count, const HANDLE* Handles, bool WaitAll, int64_t Deadline, TWaitHook* Hook) {
  CheckRealTime("a wait");
  if (Count > MAXIMUM_WAIT_OBJECTS || (Count > 0 && !Handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<TWaitableObject>> objects(Count);
  for (DWORD i = 0; i < Count; ++i) {
    HANDLE h = Handles[i];
    // The shared reference keeps the object alive for the whole wait, even if its handle is closed
    // meanwhile.
    objects[i] = ReferenceHandleAs<TWaitableObject>(h);
    if (!objects[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (WaitAll)
      for (DWORD j = 0; j < i; ++j)
        if (objects[j] == objects[i]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }
  // A wait on all takes every object's lock at once, in address order.
  std::vector<TWaitableObject*> ordered;
  if (WaitAll && Count > 1) {
    for (auto& o : objects) ordered.push_back(o.get());
    // One common order keeps two threads that wait on the same objects, listed differently, from
    // each holding a lock the other needs. For a single object the list stays empty and its lock
    // is taken directly.
    std::sort(ordered.begin(), ordered.end());
  }

  TThreadRecord& self = CurrentThread();
  PauseIfSuspended(self);
  // Waiters stay on the objects' lists for the whole wait: a signal wakes the slot.
  for (auto& o : objects) {
    TKernelGuard guard(o->FLock);
    o->FWaiters.push_back(&self.Slot);
  }
  DWORD result = WAIT_TIMEOUT;
  bool loopTurn = false;
  for (;;) {
    // Must come before the checks below, so that a signal arriving between them and the block is
    // not slept through.
    PrepareSlot(self.Slot);
    // Calls queued for the main thread run even while it waits. Afterwards the loop starts over,
    // since they may have changed the objects or queued more.
    if (self.IsMain && MainThreadCallsPending()) {
      RunPendingMainThreadCalls();
      continue;
    }
    if (Hook && Hook->Serve()) continue;

    bool failed = false;
    bool done = false;
    if (Count > 0) {
      if (WaitAll) {
        for (auto* o : ordered) o->FLock.lock();
        if (ordered.empty()) objects[0]->FLock.lock();
        // Nothing is consumed until all objects are signalled. The locks stay held across both
        // passes, so no state can change between the test and the taking.
        bool all = true;
        for (auto& o : objects)
          if (!o->SignalledLocked(self)) all = false;
        if (all) {
          bool abandoned = false;
          for (auto& o : objects) abandoned |= o->ConsumeLocked(self);
          result = abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
          done = true;
        } else {
          for (auto& o : objects) failed |= o->FClosed;
        }
        for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) (*it)->FLock.unlock();
        if (ordered.empty()) objects[0]->FLock.unlock();
      } else {
        // The lowest signalled index wins and only that object is consumed, so signals on the
        // later ones remain for another wait.
        for (DWORD i = 0; i < Count && !done; ++i) {
          TKernelGuard guard(objects[i]->FLock);
          if (objects[i]->SignalledLocked(self)) {
            // The index is added to the base code: the third handle gives WAIT_OBJECT_0 + 2, or
            // WAIT_ABANDONED_0 + 2 for an abandoned mutex.
            result = (objects[i]->ConsumeLocked(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
            done = true;
          }
        }
        if (!done)
          for (auto& o : objects) {
            TKernelGuard guard(o->FLock);
            failed |= o->FClosed;
          }
      }
    }
    if (done) break;
    if (failed) {
      SetLastError(ERROR_INVALID_HANDLE);
      result = WAIT_FAILED;
      break;
    }
    // The hook comes after the objects, so a signalled object takes precedence. Its result is one
    // past the last handle: with two handles, WAIT_OBJECT_0 + 2.
    if (Hook && Hook->Ready()) {
      result = WAIT_OBJECT_0 + Count;
      break;
    }
    // Tested after the objects, so a wait with a timeout of 0 still takes one that is already
    // signalled.
    if (ClockNow() >= Deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    int64_t until = Deadline;
    // The hook can shorten the sleep but not the wait: waking at its time only leads to another
    // look, and Deadline still decides the timeout.
    if (Hook) until = std::min(until, Hook->WakeTime());
    TMainThreadEventLoop* loop = Hook && self.IsMain && Hook->PumpsMessages() ? MainThreadEventLoop() : nullptr;
    if (!loop) {
      BlockSlot(self.Slot, until);
      continue;
    }
    // The main thread sleeps in its event loop, which handles its own events meanwhile.
    // What the loop already holds (input, queued calls) is handled first, and the wait
    // looks again: the clock must not count the thread as blocked with work at hand.
    if (!loopTurn) {
      loop->ProcessPending();
      loopTurn = true;
      continue;
    }
    // After a sleep the loop's pending work is handled again before the next one.
    loopTurn = false;
    // A real timer bounds the sleep only on the real clock.
    BeginExternalBlock(self.Slot, until, NotifyMainThreadWork);
    DWORD ms = INFINITE;
    if (!ClockIsVirtual() && until != ClockInfinite) {
      int64_t left = until - ClockNow();
      // Rounds nanoseconds up to milliseconds, so 1,500,000 becomes 2 and the thread does not wake
      // early and spin. The cap keeps a very long wait from turning into INFINITE.
      ms = left <= 0 ? 0 : DWORD(std::min<int64_t>((left + 999999) / 1000000, INFINITE - 1));
    }
    loop->Sleep(ms);
    EndExternalBlock(self.Slot);
  }
  for (auto& o : objects) {
    TKernelGuard guard(o->FLock);
    // The lists hold plain pointers to the slot, so each entry added before the loop must be taken
    // off, whatever the result.
    RemoveWaiter(o->FWaiters, &self.Slot);
  }
  PauseIfSuspended(self);
  return result;
}

void SleepUntil(int64_t Deadline) { WaitCore(0, nullptr, false, Deadline, nullptr); }

}  // namespace mmkernel

namespace {

// The virtual clock's Advance waits as every platform wait does.
const bool ClockSleepSet = (SetClockSleep(&SleepUntil), true);

}  // namespace

namespace {

// A named object: one per name in this process; its name lock tells the user's other
// processes that it exists.
template <typename TBase>
class TNamed : public TBase {
 public:
  using TBase::TBase;
  // A member, so it lives exactly as long as the object that owns the name in this process.
  TNameLock Lock;
};

std::mutex& NameLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Weak references: the table does not keep an object alive. An expired entry stays until the same
// name is created again, which overwrites it. Use under NameLock.
std::unordered_map<std::string, std::weak_ptr<TKernelObject>>& Names() {
  static auto* names = new std::unordered_map<std::string, std::weak_ptr<TKernelObject>>;
  return *names;
}

// The handle of a named object: the one this process has, else a new one. Sets
// ERROR_ALREADY_EXISTS when any process of the user held the name.
template <typename TObject, typename TMake>
HANDLE NamedObject(const char* Kind, LPCSTR Name, TMake Make) {
  // Held from the lookup to the insertion, so two threads creating the same name get one object.
  std::lock_guard<std::mutex> guard(NameLock());
  // The kind is part of the key, so an event and a mutex of the same name do not collide.
  std::string key = std::string(Kind) + ":" + FoldNameCase(Name);
  auto& names = Names();
  if (auto it = names.find(key); it != names.end()) {
    if (auto existing = std::dynamic_pointer_cast<TObject>(it->second.lock())) {
      HANDLE handle = CreateHandle(existing);
      // Set after CreateHandle, so nothing done there can replace the code the caller reads.
      SetLastError(ERROR_ALREADY_EXISTS);
      return handle;
    }
  }
  std::shared_ptr<TObject> object = Make();
  bool first = object->Lock.Acquire(Kind, Name);
  names[key] = object;
  HANDLE handle = CreateHandle(object);
  SetLastError(first ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

}  // namespace

// ---------------------------------------------------------------------------------

HANDLE CreateEvent(SECURITY_ATTRIBUTES*, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  if (lpName && *lpName)
    return NamedObject<TNamed<TEventObject>>("event", lpName, [&] {
      // Runs only when this process has no live object of that name; otherwise the existing event
      // keeps its own mode and state.
      return std::make_shared<TNamed<TEventObject>>(bManualReset != FALSE, bInitialState != FALSE);
    });
  return CreateHandle(std::make_shared<TEventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = ReferenceHandleAs<TEventObject>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TKernelGuard guard(event->FLock);
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = ReferenceHandleAs<TEventObject>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TKernelGuard guard(event->FLock);
  event->Reset();
  return TRUE;
}

HANDLE CreateSemaphore(SECURITY_ATTRIBUTES*, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  // These bounds establish the range that Release relies on: a count from 0 to the maximum.
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (lpName && *lpName)
    return NamedObject<TNamed<TSemaphoreObject>>(
        "semaphore", lpName, [&] { return std::make_shared<TNamed<TSemaphoreObject>>(lInitialCount, lMaximumCount); });
  return CreateHandle(std::make_shared<TSemaphoreObject>(lInitialCount, lMaximumCount));
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount) {
  auto semaphore = ReferenceHandleAs<TSemaphoreObject>(hSemaphore);
  if (!semaphore) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TKernelGuard guard(semaphore->FLock);
  if (!semaphore->Release(lReleaseCount, lpPreviousCount)) {
    // Release fails for two reasons, told apart by the requested count: zero or less is a bad
    // parameter, a positive one exceeded the maximum.
    SetLastError(lReleaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateMutex(SECURITY_ATTRIBUTES*, BOOL bInitialOwner, LPCSTR lpName) {
  if (lpName && *lpName) {
    HANDLE handle =
        NamedObject<TNamed<TMutexObject>>("mutex", lpName, [] { return std::make_shared<TNamed<TMutexObject>>(); });
    DWORD error = GetLastError();
    // Ownership is taken only of a new mutex; an existing one is just opened. The wait may change
    // the last error, so the creation's code is saved and put back for the caller.
    if (handle && bInitialOwner && error != ERROR_ALREADY_EXISTS) WaitForSingleObject(handle, 0);
    SetLastError(error);
    return handle;
  }
  auto mutex = std::make_shared<TMutexObject>();
  if (bInitialOwner) {
    auto& self = CurrentThread();
    TKernelGuard guard(mutex->FLock);
    // Taken directly, as no other thread can know the mutex before its handle exists.
    mutex->ConsumeLocked(self);
  }
  return CreateHandle(mutex);
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = ReferenceHandleAs<TMutexObject>(hMutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto& self = CurrentThread();
  TKernelGuard guard(mutex->FLock);
  if (!mutex->Release(self)) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  // A timeout of 0 only polls and cannot block, so the check is made for the other values alone.
  if (dwMilliseconds != 0) MM_VERIFY_PASSIVE("WaitForSingleObject");
  return WaitCore(1, &hHandle, false, ClockDeadline(dwMilliseconds), nullptr);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (dwMilliseconds != 0) MM_VERIFY_PASSIVE("WaitForMultipleObjects");
  // WaitCore accepts zero handles as a plain sleep, so the empty list is refused here.
  if (nCount == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return WaitCore(nCount, lpHandles, bWaitAll != FALSE, ClockDeadline(dwMilliseconds), nullptr);
}

DWORD SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL) {
  if (dwMilliseconds != 0) MM_VERIFY_PASSIVE("SignalObjectAndWait");
  auto object = ReferenceHandleAs<TWaitableObject>(hObjectToSignal);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // Fixed before the signal, so time spent signalling counts against the timeout.
  int64_t deadline = ClockDeadline(dwMilliseconds);
  {
    auto& self = CurrentThread();
    // The guard's block ends before WaitCore, which takes the object's lock itself when both
    // handles name the same object.
    TKernelGuard guard(object->FLock);
    if (!object->SignalLocked(self)) {
      SetLastError(dynamic_cast<TMutexObject*>(object.get()) ? ERROR_NOT_OWNER : ERROR_TOO_MANY_POSTS);
      return WAIT_FAILED;
    }
  }
  return WaitCore(1, &hObjectToWaitOn, false, deadline, nullptr);
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds != 0) MM_VERIFY_PASSIVE("Sleep");
  CheckRealTime("a sleep");
  // Gives up the processor once without entering WaitCore.
  if (dwMilliseconds == 0) {
    CheckThreadSuspension();
    sched_yield();
    return;
  }
  SleepUntil(ClockDeadline(dwMilliseconds));
}

// Sleeps while the 32-bit value at Address equals the one at CompareAddress. TRUE also covers a
// value that already differed and an interrupted call, so the caller must read the value again and
// repeat if needed. Only an elapsed timeout gives ERROR_TIMEOUT.
BOOL WaitOnAddress(volatile void* Address, void* CompareAddress, size_t AddressSize, DWORD dwMilliseconds) {
  CheckRealTime("a wait");
  if (AddressSize != 4 || !Address || !CompareAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint32_t Expected;
  std::memcpy(&Expected, CompareAddress, 4);
  // Split into seconds and nanoseconds: 2500 ms becomes 2 s and 500,000,000 ns. INFINITE passes no
  // timeout at all.
  timespec Timeout{time_t(dwMilliseconds / 1000), long(dwMilliseconds % 1000) * 1000000};
  const long R = syscall(SYS_futex, const_cast<void*>(Address), FUTEX_WAIT_PRIVATE, Expected,
                         dwMilliseconds == INFINITE ? nullptr : &Timeout, nullptr, 0);
  if (R != 0 && errno == ETIMEDOUT) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

void WakeByAddressAll(void* Address) {
  if (Address) syscall(SYS_futex, Address, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------------
// Critical sections.

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  cs->OwningThread.store(0);
  cs->RecursionCount = 0;
  cs->Waiters.store(0);
  cs->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD dwSpinCount) {
  InitializeCriticalSection(cs);
  cs->SpinCount = dwSpinCount;
  return TRUE;
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  TKernelGuard guard(SectionWaiters().Lock);
  SectionWaiters().Slots.erase(cs);
}

// Never blocks. A failed exchange leaves the current owner's id in expected, which tells a nested
// entry from a section held by another thread. RecursionCount needs no atomic access, since only
// the owner changes it.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  MM_VERIFY_PASSIVE("critical section");
  DWORD self = GetCurrentThreadId();
  DWORD expected = 0;
  if (cs->OwningThread.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    cs->RecursionCount = 1;
    return TRUE;
  }
  if (expected == self) {
    ++cs->RecursionCount;
    return TRUE;
  }
  return FALSE;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
  // Also when it is free: a callback that may wait for a lock breaks the rule already.
  CheckRealTime("a critical section");
  if (TryEnterCriticalSection(cs)) return;
  DWORD self = GetCurrentThreadId();
  TThreadRecord& thread = CurrentThread();
  auto& waiters = SectionWaiters();
  // Announced before the next attempt: LeaveCriticalSection skips the wake-up when this count is
  // 0.
  cs->Waiters.fetch_add(1);
  {
    TKernelGuard guard(waiters.Lock);
    waiters.Slots[cs].push_back(&thread.Slot);
  }
  for (;;) {
    // The leaver clears the owner before it looks for waiters, so a failed attempt after
    // joining the waiters is always followed by a wake-up.
    PrepareSlot(thread.Slot);
    // Reset on each round, because a failed exchange overwrites it with the owner's id.
    DWORD expected = 0;
    if (cs->OwningThread.compare_exchange_strong(expected, self, std::memory_order_acquire)) break;
    // A holder that does not hold virtual time back: this thread waits for it, not for time.
    std::shared_ptr<TThreadRecord> owner = thread.Slot.Registered && ClockIsVirtual() ? FindThread(expected) : nullptr;
    // The owner's slot is passed only under the virtual clock, when this thread is registered and
    // the owner is not. The shared pointer keeps the owner's record alive while blocked.
    BlockSlot(thread.Slot, ClockInfinite, owner && !owner->Slot.Registered ? &owner->Slot : nullptr);
  }
  {
    TKernelGuard guard(waiters.Lock);
    RemoveWaiter(waiters.Slots[cs], &thread.Slot);
  }
  cs->Waiters.fetch_sub(1);
  // The loop took ownership without TryEnterCriticalSection, so the first level is set here.
  cs->RecursionCount = 1;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  // A call by a thread that does not own the section is ignored. A relaxed load is enough, as only
  // the thread itself ever stores its own id.
  if (cs->OwningThread.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
  if (--cs->RecursionCount > 0) return;
  // Sequentially consistent store and load: either the waiter's count is seen here, or
  // the waiter's next attempt sees the section free.
  cs->OwningThread.store(0);
  if (cs->Waiters.load() == 0) return;
  auto& waiters = SectionWaiters();
  TKernelGuard guard(waiters.Lock);
  auto it = waiters.Slots.find(cs);
  if (it == waiters.Slots.end()) return;
  // Ownership is not handed over: all waiters wake and compete, possibly with a newcomer, and the
  // losers block again.
  for (auto* slot : it->second) WakeSlot(*slot);
}

// ---------------------------------------------------------------------------------

LONG InterlockedIncrement(volatile LONG* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
// Answers the value before the addition, unlike InterlockedIncrement: adding 3 to 5 stores 8 and
// returns 5.
LONG InterlockedExchangeAdd(volatile LONG* Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* Destination, LONG Exchange, LONG Comparand) {
  // On failure the builtin writes the value it found into Comparand; on success the two were
  // equal. Either way Comparand is the previous value: with 7 stored and 5 expected, nothing is
  // written and 7 is returned.
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}
LONGLONG InterlockedIncrement64(volatile LONGLONG* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
LONGLONG InterlockedDecrement64(volatile LONGLONG* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
void* InterlockedExchangePointer(void* volatile* Target, void* Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
// Success shows as a result equal to the comparand passed in, by the same means as the LONG form.
void* InterlockedCompareExchangePointer(void* volatile* Destination, void* Exchange, void* Comparand) {
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}
