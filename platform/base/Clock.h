#pragma once
// The process's one source of time. Every timed thing takes its deadline from here:
// Sleep and every timed wait, the tick counters, the performance counter, window timers
// and multimedia timers.
//
// Time runs on the real monotonic clock until a test installs a TVirtualClock. Virtual
// time stands still while any registered thread runs; when every registered thread
// (the main thread and the threads created through CreateThread) is blocked in a
// platform wait, it jumps to the earliest deadline of the blocked waits and wakes those
// that are due: one registered thread at a time, the highest priority first (then the
// one that blocked first), the next once it blocks again. So a minute of timer traffic
// takes milliseconds, never races the real clock, and runs the same way every time. Threads that the platform did not
// create (a test's std::thread) do not hold time back, but their waits still end on virtual deadlines. A registered
// thread that waits for a critical section held by such a thread waits for that thread, not for time: it counts as
// running while the holder runs (not blocked in a platform wait), for at most a quarter of a second of real time per
// wait, so that a holder waiting for time some other way cannot stop the clock.
//
// The timeline is continuous across a switch: a virtual clock starts where the clock in
// force stands (unless told otherwise), and the real clock resumes from where virtual
// time stopped, so no deadline ever sees time run backwards.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/WinTypes.h"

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
  // The time of day (GetLocalTime and the other dates) at this instant; it moves on with
  // virtual time. Until it is set it starts at the wall clock's time of the install.
  void SetTimeOfDay(int64_t UnixMilliseconds);
};

// Milliseconds since 1970-01-01 UTC: the wall clock's, or under virtual time the time of
// day that follows it.
int64_t TimeOfDayMs();

// Milliseconds since an arbitrary start; wraps at 2^32 like the original.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// 100-nanosecond ticks: the counter runs at 10 MHz.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
inline constexpr LONGLONG PerformanceFrequency = 10000000;

// ---------------------------------------------------------------------------------
// Platform-internal: the kernel's locks and how platform waits block on the clock. Not
// for the system's code.
//
// Each part of the kernel guards its own state, so that an audio thread signalling an
// event never queues behind the GUI thread's message traffic. The locks, outermost
// first; a thread holding one may take only those further down the list:
//
//   1. the window table (classes, windows, the kernel's part of each window record);
//   2. the thread table;
//   3. one message queue (its messages, timers and the messages sent to it);
//   4. one waitable object (several only together, in address order, for a wait on
//      all), the critical sections' waiters, the main thread's calls, the multimedia
//      timers, or one thread record's state;
//   5. the clock (the list of wait slots and virtual time);
//   6. one wait slot (under the clock's lock, the slots are visited one at a time).
//
// The window layer's tree lock (win/WindowsPrivate.h) comes before all of them. No
// kernel lock is held while calling out (window procedures, callbacks, hooks), and a
// thread blocks holding only its own slot's lock.
namespace mmkernel {

// The kernel's mutex. With MM_KERNEL_ONE_LOCK=1 in the environment at start-up, every
// kernel mutex stands for one process-wide lock, as the kernel once had; the wake-up
// benchmark compares the two.
class TKernelMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();

 private:
  std::mutex FMutex;
};
using TKernelGuard = std::lock_guard<TKernelMutex>;
using TKernelLock = std::unique_lock<TKernelMutex>;
bool KernelOneLock();

// The blocking state of one thread.
struct TWaitSlot {
  TKernelMutex Lock;
  std::condition_variable_any Cond;
  // Under Lock; Blocked, Deadline and Stepping change under the clock's lock too while
  // time is virtual, so that the clock sees them all at once.
  bool Woken = false;    // woken since PrepareSlot
  bool Blocked = false;  // inside BlockSlot and not yet woken
  int64_t Deadline = ClockInfinite;
  bool Stepping = false;    // blocked in TVirtualClock::Advance
  uint64_t BlockOrder = 0;  // when it blocked, among the slots
  int Priority = 0;         // the thread's priority
  bool Registered = false;  // holds virtual time back while it runs; set before AddSlot
  // Blocked for a critical section held by this slot's thread, which does not hold time
  // back; set with Blocked, kept alive by the waiter while it blocks.
  TWaitSlot* Behind = nullptr;
  // While the thread sleeps in an event loop other than the platform's own: called on
  // every wake-up, under the clock's and the slot's locks, so it may only signal.
  void (*OnWake)() = nullptr;
};

// Slots join the clock's list for as long as their thread lives.
void AddSlot(TWaitSlot* Slot);
void RemoveSlot(TWaitSlot* Slot);
// A wait: PrepareSlot, then look at what the wait is for (under the locks that guard
// it), then BlockSlot. A WakeSlot after PrepareSlot is never lost: BlockSlot returns at
// once. BlockSlot returns on a wake-up or at Deadline on the process clock; callers
// look again either way. No kernel lock may be held across BlockSlot. Behind: the slot of
// an unregistered thread that holds what the wait is for (see TWaitSlot::Behind).
void PrepareSlot(TWaitSlot& Slot);
void BlockSlot(TWaitSlot& Slot, int64_t Deadline, TWaitSlot* Behind = nullptr);
// From any thread, under any kernel lock but the clock's and the slots'.
void WakeSlot(TWaitSlot& Slot);
// A wait in an event loop other than the platform's own (Qt's): between the two calls the
// thread counts as blocked until Deadline, and each wake-up calls OnWake, which ends the
// loop's sleep. OnWake is called at once when the slot was woken since PrepareSlot.
// EndExternalBlock answers the wake-ups (the thread looks at its wait again).
void BeginExternalBlock(TWaitSlot& Slot, int64_t Deadline, void (*OnWake)());
void EndExternalBlock(TWaitSlot& Slot);
// How a thread sleeps to a deadline as a platform wait does (pause points, the main
// thread's calls served): the wait layer (win/Sync.h) installs it when the library loads,
// and TVirtualClock::Advance sleeps through it.
void SetClockSleep(void (*Sleep)(int64_t Deadline));

}  // namespace mmkernel
