// Multimedia timers on the shared timer thread, run on virtual time.
#include <atomic>
#include <vector>

#include "kernel_support.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "winmm/MMTimer.h"

namespace {

using MMTimerTest = VirtualTimeTest;

struct TFiring {
  UINT Id;
  int64_t At;
  DWORD Thread;
};
std::vector<TFiring> GFirings;  // written on the timer thread only, read after the kills

void Record(UINT Id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  GFirings.push_back({Id, ClockNow(), GetCurrentThreadId()});
}

TEST_F(MMTimerTest, TenSecondsOfAPeriodicAndAOneShotTimerCountExactly) {
  GFirings.clear();
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  int64_t t0 = ClockNow();
  UINT periodic = timeSetEvent(10, 0, Record, 0, TIME_PERIODIC);
  UINT oneShot = timeSetEvent(2505, 0, Record, 0, TIME_ONESHOT);
  ASSERT_NE(periodic, 0u);
  ASSERT_NE(oneShot, 0u);
  EXPECT_NE(periodic, oneShot);
  Sleep(10000);
  EXPECT_EQ(timeKillEvent(periodic), TIMERR_NOERROR);
  EXPECT_NE(timeKillEvent(oneShot), TIMERR_NOERROR);  // fired once and gone
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);

  int periodicCount = 0, oneShotCount = 0;
  int64_t last = 0;
  for (auto& f : GFirings) {
    EXPECT_NE(f.Thread, MainThreadID);
    EXPECT_EQ(f.Thread, GFirings[0].Thread);  // one shared timer thread
    EXPECT_GE(f.At, last);                    // in deadline order
    last = f.At;
    if (f.Id == periodic) {
      ++periodicCount;
      EXPECT_EQ(f.At - t0, periodicCount * 10 * int64_t(1000000));
    } else {
      ++oneShotCount;
      EXPECT_EQ(f.At - t0, 2505 * int64_t(1000000));
    }
  }
  EXPECT_EQ(periodicCount, 1000);
  EXPECT_EQ(oneShotCount, 1);
  Sleep(1000);
  EXPECT_EQ(GFirings.size(), 1001u);  // nothing after the kill
}

std::atomic<int> GSelfKills{0};
void KillSelf(UINT Id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  ++GSelfKills;
  timeKillEvent(Id);
}

HANDLE GEntered;
std::atomic<bool> GLeft{false};
void Slow(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  GLeft = false;
  SetEvent(GEntered);
  Sleep(300);
  GLeft = true;
}

TEST_F(MMTimerTest, KilledTimersNeverStartAgainAndAKillWaitsForARunningCallback) {
  GSelfKills = 0;
  UINT id = timeSetEvent(5, 0, KillSelf, 0, TIME_PERIODIC);
  Sleep(100);
  EXPECT_EQ(GSelfKills.load(), 1);

  GEntered = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  id = timeSetEvent(20, 0, Slow, 0, TIME_PERIODIC);
  ASSERT_EQ(WaitForSingleObject(GEntered, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_TRUE(GLeft.load());  // the kill returned only after the callback did
  EXPECT_EQ(WaitForSingleObject(GEntered, 1000), WAIT_TIMEOUT);
  CloseHandle(GEntered);
}

std::atomic<int> GExits{0};
std::atomic<DWORD> GExitThread{0};
void EndThread(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  struct TCount {
    ~TCount() { ++GExits; }  // runs as the thread unwinds
  } count;
  GExitThread = GetCurrentThreadId();
  ExitThread(5);
}

// A callback that ends the timer thread: the process carries on, a periodic timer set
// before keeps firing on a new timer thread, and a kill waiting for it is released.
TEST_F(MMTimerTest, ACallbackThatEndsTheTimerThreadLeavesTheOtherTimersRunning) {
  GFirings.clear();
  GExits = 0;
  UINT periodic = timeSetEvent(10, 0, Record, 0, TIME_PERIODIC);
  UINT ending = timeSetEvent(55, 0, EndThread, 0, TIME_ONESHOT);
  ASSERT_NE(ending, 0u);
  Sleep(100);
  EXPECT_EQ(timeKillEvent(periodic), TIMERR_NOERROR);
  EXPECT_EQ(GExits.load(), 1);
  ASSERT_EQ(GFirings.size(), 10u);
  EXPECT_EQ(GFirings[4].Thread, GExitThread.load());  // 50 ms: before the end
  EXPECT_NE(GFirings[5].Thread, GExitThread.load());  // 60 ms: a new thread
  EXPECT_NE(timeKillEvent(ending), TIMERR_NOERROR);   // fired once and gone
}

TEST_F(MMTimerTest, EventTimersArgumentsAndCapabilities) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  int64_t t0 = ClockNow();
  UINT id = timeSetEvent(40, 0, reinterpret_cast<LPTIMECALLBACK>(e), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(e, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(ClockNow() - t0, 40 * int64_t(1000000));
  CloseHandle(e);

  EXPECT_EQ(timeSetEvent(0, 0, Record, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(1000001, 0, Record, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, reinterpret_cast<LPTIMECALLBACK>(e), 0, TIME_CALLBACK_EVENT_SET), 0u);  // closed
  EXPECT_NE(timeKillEvent(0), TIMERR_NOERROR);
  UINT a = timeSetEvent(1000, 0, Record, 0, TIME_ONESHOT);
  UINT b = timeSetEvent(1000, 0, Record, 0, TIME_ONESHOT);
  EXPECT_GT(b, a);  // ids are never reused
  timeKillEvent(a);
  timeKillEvent(b);

  TIMECAPS caps;
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(caps.wPeriodMax, 1000000u);
  EXPECT_NE(timeGetDevCaps(&caps, 2), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(3), TIMERR_NOCANDO);  // never begun
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

}  // namespace
