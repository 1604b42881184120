#pragma once
// The process's one source of time. Every timed thing takes its deadline from here:
// Sleep and every timed wait, the tick counters, the performance counter, window timers
// and multimedia timers.
//
// Time runs on the real monotonic clock until a test installs a TVirtualClock. Virtual
// time stands still while any registered thread runs; when every registered thread
// (the main thread and the threads created through CreateThread) is blocked in a
// platform wait, it jumps to the earliest deadline of the blocked waits and wakes those
// that are due. So a minute of timer traffic takes milliseconds and never races the
// real clock. Threads that the platform did not create (a test's std::thread) do not
// hold time back, but their waits still end on virtual deadlines.
//
// The timeline is continuous across a switch: a virtual clock starts where the clock in
// force stands (unless told otherwise), and the real clock resumes from where virtual
// time stopped, so no deadline ever sees time run backwards.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "win/WinTypes.h"

// Nanoseconds on the process clock; the origin is arbitrary but fixed.
int64_t ClockNow();
// A deadline that never comes.
inline constexpr int64_t ClockInfinite = INT64_MAX;
// Now + Ms milliseconds, or ClockInfinite for INFINITE.
int64_t ClockDeadline(DWORD Ms);
bool ClockIsVirtual();

// Installs virtual time for its lifetime; the real clock resumes when it is destroyed.
// One at a time. Install it before timed work starts and destroy it after that work has
// ended (timers killed, threads finished).
class TVirtualClock {
 public:
  // StartNs < 0 continues from the clock in force. With AutoAdvance false, time moves
  // only while some thread is inside Advance.
  explicit TVirtualClock(int64_t StartNs = -1, bool AutoAdvance = true);
  ~TVirtualClock();
  TVirtualClock(const TVirtualClock&) = delete;
  TVirtualClock& operator=(const TVirtualClock&) = delete;

  int64_t Now() const { return ClockNow(); }
  // Lets Ms of virtual time pass for the caller: time stops at each deadline on the
  // way, and moves on only once the threads it woke are blocked again. The caller waits
  // as in Sleep.
  void Advance(DWORD Ms);
  void AdvanceNs(int64_t Ns);
};

// Milliseconds since an arbitrary start; wraps at 2^32 like the original.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// 100-nanosecond ticks: the counter runs at 10 MHz.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
inline constexpr LONGLONG PerformanceFrequency = 10000000;

// ---------------------------------------------------------------------------------
// Platform-internal: how platform waits block on the clock. Not for the system's code.
namespace mmkernel {

// The one lock of the kernel objects: events, queues, windows, timers and the clock's
// view of blocked threads. Never held while calling out (window procedures, callbacks).
std::mutex& KernelLock();

// The blocking state of one thread, guarded by the kernel lock.
struct TWaitSlot {
  std::condition_variable Cond;
  int64_t Deadline = ClockInfinite;
  bool Blocked = false;     // inside BlockSlot and not yet woken
  bool Woken = false;       // woken by WakeSlot since it blocked
  bool Registered = false;  // holds virtual time back while it runs
  bool Stepping = false;    // blocked in TVirtualClock::Advance
};

// Slots join the clock's list for as long as their thread lives.
void AddSlot(TWaitSlot* Slot);
void RemoveSlot(TWaitSlot* Slot);
// Blocks until WakeSlot or until Deadline on the process clock; spurious returns are
// allowed, callers re-check. Lock must hold the kernel lock.
void BlockSlot(std::unique_lock<std::mutex>& Lock, TWaitSlot& Slot, int64_t Deadline);
// Under the kernel lock.
void WakeSlot(TWaitSlot& Slot);
// Under the kernel lock: lets virtual time move on if every registered slot is blocked.
void TryAdvance();

}  // namespace mmkernel
