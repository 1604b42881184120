/*
 * Keeps one nanosecond clock behind the tick counts, the performance counter and wait deadlines:
 * the steady clock plus an offset, or a stored number while time is virtual. Waiting threads share
 * a list of slots guarded by the kernel lock. Virtual time moves when a slot blocks or is removed,
 * and only if no registered slot is still running; it then jumps to the earliest deadline and
 * wakes the slots due.
 */
#include "win/Clock.h"

#include <chrono>
#include <vector>

#include "win/Sync.h"
#include "win/Threads.h"

namespace {

struct TClockState {
  std::atomic<bool> Virtual{false};
  std::atomic<bool> AutoAdvance{true};
  std::atomic<int64_t> VirtualNow{0};
  // Added to the steady clock so that real time resumes where virtual time stopped.
  std::atomic<int64_t> RealOffset{0};
  std::vector<mmkernel::TWaitSlot*> Slots;  // under the kernel lock
};

TClockState& State() {
  static TClockState* state = new TClockState;  // outlives every static destructor
  return *state;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WakeAllLocked() {
  for (auto* slot : State().Slots)
    if (slot->Blocked) mmkernel::WakeSlot(*slot);
}

// Set around AdvanceNs's sleep and copied into the slot by BlockSlot, so this thread's wait can
// move time even with AutoAdvance off.
thread_local bool GStepping = false;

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
  std::lock_guard<std::mutex> guard(mmkernel::KernelLock());
  auto& s = State();
  // A negative start continues from the current reading, taken before Virtual is set.
  int64_t start = StartNs >= 0 ? StartNs : ClockNow();
  s.VirtualNow.store(start, std::memory_order_release);
  s.AutoAdvance.store(AutoAdvance);
  s.Virtual.store(true, std::memory_order_release);
  // Waits in progress re-read their deadlines against the new clock.
  WakeAllLocked();
}

TVirtualClock::~TVirtualClock() {
  std::lock_guard<std::mutex> guard(mmkernel::KernelLock());
  auto& s = State();
  int64_t now = s.VirtualNow.load();
  // With virtual time at 9 s and the steady clock at 4 s the offset becomes 5 s; at 3 s it would
  // be -1 s, and a stored 0 stays.
  int64_t offset = now - SteadyNs();
  // Never let real time resume behind where it already was.
  if (offset > s.RealOffset.load()) s.RealOffset.store(offset);
  s.Virtual.store(false, std::memory_order_release);
  WakeAllLocked();
}

void TVirtualClock::Advance(DWORD Ms) { AdvanceNs(int64_t(Ms) * 1000000); }

void TVirtualClock::AdvanceNs(int64_t Ns) {
  GStepping = true;
  mmkernel::SleepUntil(ClockNow() + (Ns > 0 ? Ns : 0));
  GStepping = false;
}

// Wraps to 0 after 4294967295 ms, about 49.7 days.
DWORD GetTickCount() { return DWORD(uint64_t(ClockNow() / 1000000)); }
ULONGLONG GetTickCount64() { return ULONGLONG(ClockNow() / 1000000); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  // Counts are 100 ns each, so 1 ms adds 10000.
  lpPerformanceCount->QuadPart = ClockNow() / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  lpFrequency->QuadPart = PerformanceFrequency;
  return TRUE;
}

namespace mmkernel {

std::mutex& KernelLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

void AddSlot(TWaitSlot* Slot) { State().Slots.push_back(Slot); }

void RemoveSlot(TWaitSlot* Slot) {
  auto& slots = State().Slots;
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i] == Slot) {
      slots.erase(slots.begin() + i);
      break;
    }
  // The removed slot may have been the last one running and holding time still.
  TryAdvance();
}

// Needs the kernel lock. Blocked is cleared here, not by the woken thread, so TryAdvance counts a
// registered slot as running before its thread is scheduled.
void WakeSlot(TWaitSlot& Slot) {
  Slot.Woken = true;
  Slot.Blocked = false;
  Slot.Cond.notify_one();
}

void TryAdvance() {
  auto& s = State();
  if (!s.Virtual.load()) return;
  bool stepper = false;
  int64_t next = ClockInfinite;
  for (auto* slot : s.Slots) {
    if (slot->Registered && !slot->Blocked) return;
    if (slot->Blocked) {
      if (slot->Deadline < next) next = slot->Deadline;
      if (slot->Stepping) stepper = true;
    }
  }
  if (next == ClockInfinite) return;
  if (!s.AutoAdvance.load() && !stepper) return;
  if (next > s.VirtualNow.load()) s.VirtualNow.store(next, std::memory_order_release);
  int64_t now = s.VirtualNow.load();
  // With deadlines at 30 and 50 ms the clock stops at 30 and only the first slot wakes.
  for (auto* slot : s.Slots)
    if (slot->Blocked && slot->Deadline <= now) WakeSlot(*slot);
}

void BlockSlot(std::unique_lock<std::mutex>& Lock, TWaitSlot& Slot, int64_t Deadline) {
  auto& s = State();
  Slot.Woken = false;
  Slot.Deadline = Deadline;
  Slot.Stepping = GStepping;
  Slot.Blocked = true;
  // Blocked must be set first, or this slot would itself hold time still. The call may wake this
  // very slot, and then the loop never waits.
  TryAdvance();
  while (!Slot.Woken) {
    if (ClockNow() >= Deadline) break;
    if (s.Virtual.load()) {
      Slot.Cond.wait(Lock);
    } else if (Deadline == ClockInfinite) {
      Slot.Cond.wait(Lock);
    } else {
      // Undoes the offset ClockNow adds: a 9 s deadline with a 5 s offset is 4 s on the steady
      // clock.
      int64_t steady = Deadline - s.RealOffset.load();
      auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steady));
      Slot.Cond.wait_until(Lock, until);
      // A clock switch wakes every slot; the loop re-reads the clock either way.
    }
    // Only a wake-up or the deadline ends the block; a clock switch is a wake-up too.
    if (!Slot.Blocked) break;
  }
  Slot.Blocked = false;
  Slot.Stepping = false;
}

}  // namespace mmkernel
