#include "base/Clock.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/RealTime.h"

namespace {

using namespace mmkernel;

struct TClockState {
  std::atomic<bool> Virtual{false};
  std::atomic<bool> AutoAdvance{true};
  std::atomic<int64_t> VirtualNow{0};
  // Added to the steady clock so that real time resumes where virtual time stopped.
  std::atomic<int64_t> RealOffset{0};
  // Under virtual time the time of day is this many milliseconds since 1970 at the
  // virtual instant DayOriginNs.
  std::atomic<int64_t> DayOriginMs{0};
  std::atomic<int64_t> DayOriginNs{0};
  TKernelMutex Lock;
  std::vector<TWaitSlot*> Slots;  // under Lock
  uint64_t BlockCount = 0;        // under Lock
};

TClockState& State() {
  static TClockState* state = new TClockState;  // outlives every static destructor
  return *state;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Under the slot's lock.
void WakeSlotLocked(TWaitSlot& Slot) {
  Slot.Woken = true;
  Slot.Blocked = false;
  Slot.Cond.notify_one();
  if (Slot.OnWake) Slot.OnWake();
}

// Under the clock's lock: every slot looks at its wait again (the clock changed).
void WakeAllLocked() {
  for (auto* slot : State().Slots) {
    TKernelGuard guard(slot->Lock);
    WakeSlotLocked(*slot);
  }
}

// How long a registered thread blocked behind a section's unregistered holder counts as
// running, in real time.
constexpr auto BehindLimit = std::chrono::milliseconds(250);

// Under the clock's lock: whether Owner's thread runs (it is still on the list and not
// blocked in a platform wait).
bool RunsLocked(TWaitSlot* Owner) {
  for (auto* slot : State().Slots)
    if (slot == Owner) {
      TKernelGuard guard(slot->Lock);
      return !slot->Blocked;
    }
  return false;
}

// Under the clock's lock: once every registered slot is blocked, wakes the due slots:
// those that do not hold time back all at once, of the others the one that goes first.
// With none due, time moves on to the earliest deadline first. When only slots that do
// not hold time back were due, every registered slot still waits, and nothing would
// call here again should those threads never wait anew: time goes on at once.
void TryAdvanceLocked() {
  auto& s = State();
  if (!s.Virtual.load()) return;
  for (;;) {
    bool stepper = false;
    int64_t next = ClockInfinite;
    for (auto* slot : s.Slots) {
      TWaitSlot* behind = nullptr;
      {
        TKernelGuard guard(slot->Lock);
        if (slot->Registered && !slot->Blocked) return;
        if (slot->Blocked) {
          if (slot->Deadline < next) next = slot->Deadline;
          if (slot->Stepping) stepper = true;
          if (slot->Registered) behind = slot->Behind;
        }
      }
      if (behind && RunsLocked(behind)) return;
    }
    if (next == ClockInfinite) return;
    int64_t now = s.VirtualNow.load();
    if (next > now) {
      if (!s.AutoAdvance.load() && !stepper) return;
      s.VirtualNow.store(next, std::memory_order_release);
      now = next;
    }
    TWaitSlot* first = nullptr;
    for (auto* slot : s.Slots) {
      TKernelGuard guard(slot->Lock);
      if (!slot->Blocked || slot->Deadline > now) continue;
      if (!slot->Registered) {
        WakeSlotLocked(*slot);
      } else if (!first || slot->Deadline < first->Deadline ||
                 (slot->Deadline == first->Deadline &&
                  (slot->Priority > first->Priority ||
                   (slot->Priority == first->Priority && slot->BlockOrder < first->BlockOrder)))) {
        first = slot;
      }
    }
    if (first) {
      TKernelGuard guard(first->Lock);
      WakeSlotLocked(*first);
      return;
    }
  }
}

thread_local bool GStepping = false;
void (*GSleep)(int64_t Deadline) = nullptr;

// The depth of kernel locks the calling thread holds, with one process-wide lock.
thread_local int GOneLockDepth = 0;

std::mutex& OneLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace

int64_t ClockNow() {
  auto& s = State();
  if (s.Virtual.load(std::memory_order_acquire)) return s.VirtualNow.load(std::memory_order_acquire);
  return SteadyNs() + s.RealOffset.load(std::memory_order_relaxed);
}

int64_t ClockDeadline(DWORD Ms) {
  if (Ms == INFINITE) return ClockInfinite;
  return ClockNow() + int64_t(Ms) * 1000000;
}

bool ClockIsVirtual() { return State().Virtual.load(std::memory_order_acquire); }

TVirtualClock::TVirtualClock(int64_t StartNs, bool AutoAdvance) {
  TKernelGuard guard(State().Lock);
  auto& s = State();
  int64_t start = StartNs >= 0 ? StartNs : ClockNow();
  s.VirtualNow.store(start, std::memory_order_release);
  s.DayOriginMs.store(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  s.DayOriginNs.store(start);
  s.AutoAdvance.store(AutoAdvance);
  s.Virtual.store(true, std::memory_order_release);
  // Waits in progress re-read their deadlines against the new clock.
  WakeAllLocked();
}

TVirtualClock::~TVirtualClock() {
  TKernelGuard guard(State().Lock);
  auto& s = State();
  int64_t now = s.VirtualNow.load();
  int64_t offset = now - SteadyNs();
  // Never let real time resume behind where it already was.
  if (offset > s.RealOffset.load()) s.RealOffset.store(offset);
  s.Virtual.store(false, std::memory_order_release);
  WakeAllLocked();
}

void TVirtualClock::SetTimeOfDay(int64_t UnixMilliseconds) {
  auto& s = State();
  s.DayOriginNs.store(s.VirtualNow.load());
  s.DayOriginMs.store(UnixMilliseconds);
}

int64_t TimeOfDayMs() {
  auto& s = State();
  if (s.Virtual.load(std::memory_order_acquire))
    return s.DayOriginMs.load() + (s.VirtualNow.load(std::memory_order_acquire) - s.DayOriginNs.load()) / 1000000;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void TVirtualClock::Advance(DWORD Ms) { AdvanceNs(int64_t(Ms) * 1000000); }

void TVirtualClock::AdvanceNs(int64_t Ns) {
  GStepping = true;
  GSleep(ClockNow() + (Ns > 0 ? Ns : 0));
  GStepping = false;
}

DWORD GetTickCount() { return DWORD(uint64_t(ClockNow() / 1000000)); }
ULONGLONG GetTickCount64() { return ULONGLONG(ClockNow() / 1000000); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  lpPerformanceCount->QuadPart = ClockNow() / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  lpFrequency->QuadPart = PerformanceFrequency;
  return TRUE;
}

namespace mmkernel {

bool KernelOneLock() {
  static const bool one = [] {
    const char* env = std::getenv("MM_KERNEL_ONE_LOCK");
    return env && std::strcmp(env, "1") == 0;
  }();
  return one;
}

void TKernelMutex::lock() {
  CheckRealTime("a kernel lock");
  if (!KernelOneLock()) {
    FMutex.lock();
  } else if (GOneLockDepth++ == 0) {
    OneLock().lock();
  }
}

void TKernelMutex::unlock() {
  if (!KernelOneLock()) {
    FMutex.unlock();
  } else if (--GOneLockDepth == 0) {
    OneLock().unlock();
  }
}

bool TKernelMutex::try_lock() {
  CheckRealTime("a kernel lock");
  if (!KernelOneLock()) return FMutex.try_lock();
  if (GOneLockDepth > 0 || OneLock().try_lock()) {
    ++GOneLockDepth;
    return true;
  }
  return false;
}

void SetClockSleep(void (*Sleep)(int64_t Deadline)) { GSleep = Sleep; }

void AddSlot(TWaitSlot* Slot) {
  TKernelGuard guard(State().Lock);
  State().Slots.push_back(Slot);
}

void RemoveSlot(TWaitSlot* Slot) {
  TKernelGuard guard(State().Lock);
  auto& slots = State().Slots;
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i] == Slot) {
      slots.erase(slots.begin() + i);
      break;
    }
  TryAdvanceLocked();
}

void PrepareSlot(TWaitSlot& Slot) {
  TKernelGuard guard(Slot.Lock);
  Slot.Woken = false;
}

void WakeSlot(TWaitSlot& Slot) {
  // While time is virtual the clock must see the thread run at once, before it is
  // scheduled, or time could jump past the work it was woken for.
  if (State().Virtual.load()) {
    TKernelGuard clock(State().Lock);
    TKernelGuard guard(Slot.Lock);
    WakeSlotLocked(Slot);
    return;
  }
  TKernelGuard guard(Slot.Lock);
  WakeSlotLocked(Slot);
}

void BlockSlot(TWaitSlot& Slot, int64_t Deadline, TWaitSlot* Behind) {
  auto& s = State();
  if (s.Virtual.load()) {
    {
      TKernelGuard clock(s.Lock);
      {
        TKernelGuard guard(Slot.Lock);
        if (Slot.Woken || ClockNow() >= Deadline) return;
        Slot.Deadline = Deadline;
        Slot.Stepping = GStepping;
        Slot.BlockOrder = ++s.BlockCount;
        Slot.Behind = Behind;
        Slot.Blocked = true;
      }
      TryAdvanceLocked();
    }
    // Virtual deadlines are announced by the clock's wake-up; so is a switch of clock.
    TKernelLock lock(Slot.Lock);
    while (!Slot.Woken) {
      if (!Slot.Behind) {
        Slot.Cond.wait(lock);
      } else if (Slot.Cond.wait_for(lock, BehindLimit) == std::cv_status::timeout && !Slot.Woken) {
        // The holder keeps the section too long: from now on this wait counts as blocked.
        lock.unlock();
        {
          TKernelGuard clock(s.Lock);
          {
            TKernelGuard guard(Slot.Lock);
            Slot.Behind = nullptr;
          }
          TryAdvanceLocked();
        }
        lock.lock();
      }
    }
    Slot.Stepping = false;
    return;
  }
  // Real time. A switch to virtual time wakes every slot, so a wait that began here
  // returns and starts again on the virtual clock.
  TKernelLock lock(Slot.Lock);
  if (Slot.Woken) return;
  Slot.Deadline = Deadline;
  Slot.Blocked = true;
  while (!Slot.Woken) {
    if (Deadline == ClockInfinite) {
      Slot.Cond.wait(lock);
      continue;
    }
    if (ClockNow() >= Deadline) break;
    int64_t steady = Deadline - s.RealOffset.load();
    Slot.Cond.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steady)));
  }
  Slot.Blocked = false;
}

void BeginExternalBlock(TWaitSlot& Slot, int64_t Deadline, void (*OnWake)()) {
  auto& s = State();
  bool woken;
  if (s.Virtual.load()) {
    TKernelGuard clock(s.Lock);
    {
      TKernelGuard guard(Slot.Lock);
      Slot.OnWake = OnWake;
      woken = Slot.Woken;
      if (!woken) {
        Slot.Deadline = Deadline;
        Slot.Stepping = false;
        Slot.BlockOrder = ++s.BlockCount;
        Slot.Blocked = true;
      }
    }
    if (!woken) TryAdvanceLocked();
  } else {
    TKernelGuard guard(Slot.Lock);
    Slot.OnWake = OnWake;
    woken = Slot.Woken;
    if (!woken) {
      Slot.Deadline = Deadline;
      Slot.Blocked = true;
    }
  }
  if (woken) OnWake();
}

void EndExternalBlock(TWaitSlot& Slot) {
  auto& s = State();
  // Under the clock's lock while time is virtual: it must see the thread run.
  std::unique_lock<TKernelMutex> clock(s.Lock, std::defer_lock);
  if (s.Virtual.load()) clock.lock();
  TKernelGuard guard(Slot.Lock);
  Slot.OnWake = nullptr;
  Slot.Blocked = false;
  Slot.Woken = false;
}

}  // namespace mmkernel
