// The process clock: virtual time that moves only when every registered thread waits,
// explicit stepping, and the counters derived from it.
#include <string>
#include <vector>

#include "kernel_support.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "winmm/MMTimer.h"

namespace {

TEST(KernelClock, CountersFollowTheVirtualClockAndTickCountWraps) {
  TWatchdog watchdog;
  // 5 ms before the 32-bit millisecond counter wraps.
  const int64_t start = (int64_t(1) << 32) * 1000000 - 5 * 1000000;
  TVirtualClock clock(start);
  EXPECT_EQ(timeGetTime(), 0xFFFFFFFBu);
  LARGE_INTEGER f, c0, c1;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 10000000);
  QueryPerformanceCounter(&c0);
  Sleep(10);
  QueryPerformanceCounter(&c1);
  EXPECT_EQ(timeGetTime(), 5u);
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(GetTickCount64(), (ULONGLONG(1) << 32) + 5);
  EXPECT_EQ(c1.QuadPart - c0.QuadPart, 100000);  // 10 ms at 100 ns
}

struct TSleeper {
  int Count;
  DWORD Period;
  std::vector<int64_t> Stamps;
};

DWORD SleeperProc(LPVOID P) {
  auto* s = static_cast<TSleeper*>(P);
  for (int i = 0; i < s->Count; ++i) {
    Sleep(s->Period);
    s->Stamps.push_back(ClockNow());
  }
  return 0;
}

TEST_F(VirtualTimeTest, ThreadsSleepingTogetherWakeAtExactVirtualMoments) {
  int64_t t0 = ClockNow();
  TSleeper a{10, 100, {}}, b{4, 250, {}};
  HANDLE ha = CreateThread(nullptr, 0, SleeperProc, &a, 0, nullptr);
  HANDLE hb = CreateThread(nullptr, 0, SleeperProc, &b, 0, nullptr);
  HANDLE both[] = {ha, hb};
  // A minute-long wait on virtual time: ends as soon as both threads are done.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 60000), WAIT_OBJECT_0);
  ASSERT_EQ(a.Stamps.size(), 10u);
  ASSERT_EQ(b.Stamps.size(), 4u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.Stamps[i] - t0, (i + 1) * 100 * int64_t(1000000));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.Stamps[i] - t0, (i + 1) * 250 * int64_t(1000000));
  EXPECT_EQ(ClockNow() - t0, 1000 * int64_t(1000000));
  CloseHandle(ha);
  CloseHandle(hb);
}

TEST_F(VirtualTimeTest, TimedWaitEndsAtItsDeadlineAndARunningThreadHoldsTimeBack) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  int64_t t0 = ClockNow();
  EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_TIMEOUT);
  EXPECT_EQ(ClockNow() - t0, 5000 * int64_t(1000000));

  // A registered thread that computes (waits for nothing of the platform) keeps time still.
  static std::atomic<bool> release{false};
  static std::atomic<bool> running{false};
  auto spin = [](LPVOID) -> DWORD {
    running = true;
    while (!release.load()) std::this_thread::yield();
    return 0;
  };
  HANDLE h = CreateThread(nullptr, 0, spin, nullptr, 0, nullptr);
  while (!running.load()) std::this_thread::yield();
  int64_t t1 = ClockNow();
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(ClockNow(), t1);  // the spinner ended before any deadline could pass
  releaser.join();
  CloseHandle(h);
  CloseHandle(e);
}

// A thread the platform did not create, woken by the clock, does not hold time back when it
// then computes without waiting again: the registered threads' sleeps still end.
TEST_F(VirtualTimeTest, AnUnregisteredThreadWokenByTheClockLeavesItRunning) {
  std::atomic<bool> sleeping{false}, release{false};
  const int64_t t0 = ClockNow();
  std::thread computer([&] {
    sleeping = true;
    Sleep(5);
    while (!release.load()) std::this_thread::yield();
  });
  while (!sleeping.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into its sleep
  Sleep(10);
  EXPECT_EQ(ClockNow() - t0, 10 * int64_t(1000000));
  release = true;
  computer.join();
}

// A registered thread that waits for a critical section held by a thread the platform did
// not create waits for that thread, not for time: time stands still while the holder runs,
// moves while the holder sleeps on the clock, and moves on anyway once the holder keeps the
// section past the real-time limit (here: until a timed sleeper has woken).
TEST_F(VirtualTimeTest, ASectionHeldByAnUnregisteredThreadHoldsTimeBackWhileItsHolderRuns) {
  enum THold { RealMs, VirtualSleep, UntilSleeperWakes };
  struct TCase {
    THold Hold;
    int64_t TakenAt;  // ms after the start, when the waiter gets the section
    const char* Name;
  };
  const TCase cases[] = {{RealMs, 0, "holds it for 50 real ms"},
                         {VirtualSleep, 500, "sleeps 500 ms holding it"},
                         {UntilSleeperWakes, 1000, "holds it until the sleeper has woken"}};
  static CRITICAL_SECTION cs;
  static std::atomic<int64_t> taken, woke;
  InitializeCriticalSection(&cs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    taken = -1;
    woke = -1;
    std::atomic<bool> held{false};
    std::thread holder([&] {
      EnterCriticalSection(&cs);
      held = true;
      if (c.Hold == RealMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      } else if (c.Hold == VirtualSleep) {
        Sleep(500);
      } else {
        while (woke.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      LeaveCriticalSection(&cs);
    });
    while (!held.load()) std::this_thread::yield();
    const int64_t t0 = ClockNow();
    auto take = [](LPVOID) -> DWORD {
      EnterCriticalSection(&cs);
      taken = ClockNow();
      LeaveCriticalSection(&cs);
      return 0;
    };
    auto sleep = [](LPVOID) -> DWORD {
      Sleep(1000);
      woke = ClockNow();
      return 0;
    };
    HANDLE both[] = {CreateThread(nullptr, 0, take, nullptr, 0, nullptr),
                     CreateThread(nullptr, 0, sleep, nullptr, 0, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    holder.join();
    EXPECT_EQ(taken.load() - t0, c.TakenAt * 1000000);
    EXPECT_EQ(woke.load() - t0, 1000 * int64_t(1000000));
    for (HANDLE h : both) CloseHandle(h);
  }
  DeleteCriticalSection(&cs);
}

// Threads due at one virtual moment run one at a time: the highest priority first, then
// the one that began to wait first; none starts while another runs.
TEST_F(VirtualTimeTest, ThreadsDueTogetherRunOneAtATimeInPriorityOrder) {
  struct TRunner {
    int Priority;
    DWORD StartDelay;  // when it begins its 100 ms sleep: the order of waiting
    const char* Name;
  };
  const TRunner runners[] = {{THREAD_PRIORITY_LOWEST, 0, "lowest"},
                             {THREAD_PRIORITY_NORMAL, 5, "normal, second to wait"},
                             {THREAD_PRIORITY_TIME_CRITICAL, 10, "time-critical"},
                             {THREAD_PRIORITY_NORMAL, 0, "normal, first to wait"}};
  static std::vector<std::string> order;
  static std::atomic<int> inside{0};
  static std::atomic<bool> overlapped{false};
  order.clear();
  struct TArg {
    const TRunner* Runner;
    int64_t Due;
  };
  auto run = [](LPVOID P) -> DWORD {
    auto* arg = static_cast<TArg*>(P);
    Sleep(arg->Runner->StartDelay);
    Sleep(DWORD((arg->Due - ClockNow()) / 1000000));
    if (++inside > 1) overlapped = true;
    order.push_back(arg->Runner->Name);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // real time: another would show up
    --inside;
    return 0;
  };
  std::vector<TArg> args;
  for (auto& r : runners) args.push_back({&r, ClockNow() + 100 * int64_t(1000000)});
  std::vector<HANDLE> threads;
  for (auto& a : args) {
    HANDLE h = CreateThread(nullptr, 0, run, &a, CREATE_SUSPENDED, nullptr);
    ASSERT_TRUE(SetThreadPriority(h, a.Runner->Priority) || GetLastError() == ERROR_ACCESS_DENIED);
    threads.push_back(h);
  }
  for (HANDLE h : threads) ResumeThread(h);
  EXPECT_EQ(WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, 60000), WAIT_OBJECT_0);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(order,
            (std::vector<std::string>{"time-critical", "normal, first to wait", "normal, second to wait", "lowest"}));
  for (HANDLE h : threads) CloseHandle(h);
}

TEST(KernelClock, ManualClockMovesOnlyInsideAdvance) {
  TWatchdog watchdog;
  TVirtualClock clock(-1, false);
  int64_t t0 = ClockNow();
  static std::vector<int64_t> stamps;
  stamps.clear();
  auto ticker = [](LPVOID) -> DWORD {
    for (int i = 0; i < 3; ++i) {
      Sleep(40);
      stamps.push_back(ClockNow());
    }
    return 0;
  };
  HANDLE h = CreateThread(nullptr, 0, ticker, nullptr, 0, nullptr);
  // The main thread runs no platform wait here, and time must not move on its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ClockNow(), t0);
  clock.Advance(100);  // passes 40 and 80, stops at 100
  EXPECT_EQ(ClockNow() - t0, 100 * int64_t(1000000));
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0] - t0, 40 * int64_t(1000000));
  EXPECT_EQ(stamps[1] - t0, 80 * int64_t(1000000));
  clock.Advance(20);
  // Both were due at 120; the thread ends without needing more time.
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[2] - t0, 120 * int64_t(1000000));
  CloseHandle(h);
}

TEST(KernelClock, RealTimeResumesAfterVirtualTimeWithoutGoingBack) {
  int64_t after;
  {
    TVirtualClock clock;
    Sleep(3600 * 1000);  // an hour of virtual time
    after = ClockNow();
  }
  EXPECT_GE(ClockNow(), after);
  int64_t t0 = ClockNow();
  Sleep(2);  // real time again: a short real sleep
  EXPECT_GE(ClockNow() - t0, 2 * int64_t(1000000));
}

}  // namespace
