/*
 * Runs multimedia timers on one shared thread and counts the period requests. Setting a timer
 * starts the thread if there is none, stores an entry with its deadline and wakes the thread. The
 * thread scans for the earliest deadline, then either runs that callback with the lock released or
 * sleeps until the deadline. Killing a timer removes its entry and, if its callback is running,
 * blocks the caller until that callback ends.
 */
#include "winmm/MMTimer.h"

#include <map>
#include <string>

#include "win/Log.h"
#include "win/Sync.h"
#include "win/Threads.h"

using namespace mmkernel;

namespace {

inline constexpr MMRESULT InvalidParameter = 11;  // MMSYSERR_INVALPARAM

struct TMMTimer {
  UINT Delay = 0;
  bool Periodic = false;
  bool EventSet = false;
  LPTIMECALLBACK Proc = nullptr;
  DWORD_PTR User = 0;
  // On the ClockNow scale, where one millisecond is 1000000 units; ClockInfinite while a
  // one-shot's callback runs.
  int64_t Due = 0;
};

// Everything here is guarded by Lock, except the start of the thread.
struct TTimerService {
  TKernelMutex Lock;
  std::map<UINT, TMMTimer> Timers;  // by id: equal deadlines fire in the order they were set
  UINT NextId = 1;
  UINT Running = 0;  // the id whose callback runs now
  std::shared_ptr<TThreadRecord> Thread;
  DWORD ThreadId = 0;
  std::vector<std::shared_ptr<TThreadRecord>> Killers;  // waiting for a running callback
  std::map<UINT, int> Periods;
  std::mutex StartLock;
};

TTimerService& Service() {
  static TTimerService* service = new TTimerService;  // outlives every static destructor
  return *service;
}

// Ordinary exceptions from a callback are logged and dropped, since one that escaped would end the
// thread that the other timers share. TForcedUnwind has to pass through, because it carries the
// thread's exit.
MM_MEETS_FORCED_UNWIND void Fire(UINT Id, const TMMTimer& Timer) {
  try {
    if (Timer.EventSet)
      SetEvent(reinterpret_cast<HANDLE>(Timer.Proc));
    else
      Timer.Proc(Id, 0, Timer.User, 0, 0);
  } catch (TForcedUnwind&) {
    throw;
  } catch (std::exception& e) {
    LogMessage(std::string("Exception in multimedia timer callback: ") + e.what());
  } catch (...) {
    LogMessage("Exception in multimedia timer callback");
  }
}

bool EnsureThread();

MM_MEETS_FORCED_UNWIND DWORD TimerThread(LPVOID) {
  auto& svc = Service();
  TThreadRecord& self = CurrentThread();
  for (;;) {
    // Comes before the scan, so that a timer set between the scan and BlockSlot sends its
    // notification to a slot that is already prepared.
    PrepareSlot(self.Slot);
    TKernelLock lock(svc.Lock);
    auto next = svc.Timers.end();
    for (auto it = svc.Timers.begin(); it != svc.Timers.end(); ++it)
      if (next == svc.Timers.end() || it->second.Due < next->second.Due) next = it;
    int64_t now = ClockNow();
    if (next != svc.Timers.end() && next->second.Due <= now) {
      UINT id = next->first;
      // A copy, because a kill may erase the entry while the lock is released for the callback.
      TMMTimer timer = next->second;
      if (timer.Periodic) {
        // Keep the phase; ticks missed by a late thread are skipped, not bunched.
        int64_t period = int64_t(timer.Delay) * 1000000;
        // With a delay of 10 ms, a deadline of 100 ms and a clock at 135 ms, this steps to 140 ms:
        // one callback now, the next on the old grid.
        do next->second.Due += period;
        while (next->second.Due <= now);
      } else {
        // Kept until its callback has returned, so that a kill meanwhile waits for it.
        next->second.Due = ClockInfinite;
      }
      svc.Running = id;
      lock.unlock();
      try {
        Fire(id, timer);
      } catch (TForcedUnwind&) {
        // The callback ended the timer thread (ExitThread): the next timer starts another.
        lock.lock();
        svc.Running = 0;
        if (!timer.Periodic) svc.Timers.erase(id);
        svc.Thread = nullptr;
        svc.ThreadId = 0;
        auto killers = svc.Killers;
        bool more = !svc.Timers.empty();
        lock.unlock();
        for (auto& killer : killers) NotifyThread(*killer);
        // Timers that are still set need a thread, and no further timeSetEvent may come to start
        // one. Thread was cleared above, or EnsureThread would return at once.
        if (more) EnsureThread();
        throw;
      }
      lock.lock();
      svc.Running = 0;
      if (!timer.Periodic) svc.Timers.erase(id);
      // Copied under the lock but notified after its release, as a waiter takes the lock itself in
      // Ready. Each waiter removes its own entry later.
      auto killers = svc.Killers;
      lock.unlock();
      for (auto& killer : killers) NotifyThread(*killer);
      continue;
    }
    int64_t due = next == svc.Timers.end() ? ClockInfinite : next->second.Due;
    lock.unlock();
    BlockSlot(self.Slot, due);
  }
  return 0;
}

// StartLock lets one caller at a time check and create, so two first timers do not start two
// threads. Lock is not held across CreateThread, because the new thread takes it too.
bool EnsureThread() {
  auto& svc = Service();
  std::lock_guard<std::mutex> start(svc.StartLock);
  {
    TKernelGuard guard(svc.Lock);
    if (svc.Thread) return true;
  }
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, TimerThread, nullptr, 0, &id);
  if (!thread) return false;
  // Callbacks are time-critical on the original; ask for it, and carry on when refused.
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  CloseHandle(thread);
  auto record = FindThread(id);
  TKernelGuard guard(svc.Lock);
  svc.Thread = record;
  svc.ThreadId = id;
  return svc.Thread != nullptr;
}

}  // namespace

DWORD timeGetTime() { return GetTickCount(); }

MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
  if (!ptc || cbtc < sizeof(TIMECAPS)) return TIMERR_STRUCT;
  ptc->wPeriodMin = TimerPeriodMin;
  ptc->wPeriodMax = TimerPeriodMax;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
  if (uPeriod < TimerPeriodMin || uPeriod > TimerPeriodMax) return TIMERR_NOCANDO;
  TKernelGuard guard(Service().Lock);
  ++Service().Periods[uPeriod];
  return TIMERR_NOERROR;
}

// No range check is needed, as a period outside the range never gets an entry. A period whose
// count has fallen to zero keeps its entry, hence the second test.
MMRESULT timeEndPeriod(UINT uPeriod) {
  TKernelGuard guard(Service().Lock);
  auto& periods = Service().Periods;
  auto it = periods.find(uPeriod);
  if (it == periods.end() || it->second == 0) return TIMERR_NOCANDO;
  --it->second;
  return TIMERR_NOERROR;
}

UINT timeSetEvent(UINT uDelay, UINT, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent) {
  if (uDelay < TimerPeriodMin || uDelay > TimerPeriodMax || !lpTimeProc) return 0;
  UINT kind = fuEvent & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE);
  if (kind == TIME_CALLBACK_EVENT_PULSE || kind == (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) return 0;
  if (kind == TIME_CALLBACK_EVENT_SET && !ReferenceHandle(reinterpret_cast<HANDLE>(lpTimeProc))) return 0;
  if (!EnsureThread()) return 0;
  auto& svc = Service();
  TKernelLock lock(svc.Lock);
  UINT id = svc.NextId;
  if (id == 0) return 0;  // all 2^32 - 1 ids used: ids are never reused
  svc.NextId = id + 1;
  TMMTimer timer;
  timer.Delay = uDelay;
  timer.Periodic = (fuEvent & TIME_PERIODIC) != 0;
  timer.EventSet = kind == TIME_CALLBACK_EVENT_SET;
  timer.Proc = lpTimeProc;
  timer.User = dwUser;
  timer.Due = ClockNow() + int64_t(uDelay) * 1000000;
  svc.Timers[id] = timer;
  auto thread = svc.Thread;
  lock.unlock();
  NotifyThread(*thread);
  return id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
  auto& svc = Service();
  TThreadRecord& self = CurrentThread();
  std::shared_ptr<TThreadRecord> me = FindThread(self.Id);
  {
    TKernelGuard guard(svc.Lock);
    auto it = svc.Timers.find(uTimerID);
    if (it == svc.Timers.end()) return InvalidParameter;
    // Erased before any wait: the thread cannot choose this id again, so once Running moves off
    // it, Ready stays true.
    svc.Timers.erase(it);
    // On the timer thread itself a wait would never end, because the callback to wait for is the
    // caller.
    if (svc.Running != uTimerID || self.Id == svc.ThreadId) return TIMERR_NOERROR;
    // Registered under the same lock as the Running test, so the callback cannot finish in between
    // and miss this waiter.
    svc.Killers.push_back(me);
  }
  // Its callback runs right now on the timer thread: wait until it has returned.
  class TDoneHook : public TWaitHook {
   public:
    explicit TDoneHook(UINT Id) : FId(Id) {}
    bool Ready() override {
      TKernelGuard guard(Service().Lock);
      return Service().Running != FId;
    }
    UINT FId;
  } hook(uTimerID);
  WaitCore(0, nullptr, false, ClockInfinite, &hook);
  TKernelGuard guard(svc.Lock);
  auto& killers = svc.Killers;
  for (auto it = killers.begin(); it != killers.end(); ++it)
    if (*it == me) {
      killers.erase(it);
      break;
    }
  return TIMERR_NOERROR;
}
