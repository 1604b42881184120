// Threads: suspended creation, cooperative suspension, exit codes, ExitThread, priorities.
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

#include "kernel_support.h"
#include "win/Sync.h"
#include "win/Threads.h"

namespace {

using ThreadsTest = VirtualTimeTest;

std::atomic<int> GTicks{0};
std::atomic<bool> GStop{false};

DWORD Ticker(LPVOID) {
  while (!GStop.load()) {
    Sleep(10);  // a pause point
    ++GTicks;
  }
  return 42;
}

TEST_F(ThreadsTest, CreatedSuspendedRunsOnlyAfterResumeAndReportsItsExitCode) {
  GTicks = 0;
  GStop = false;
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, Ticker, nullptr, CREATE_SUSPENDED, &id);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), MainThreadID);
  EXPECT_EQ(GetThreadId(h), id);
  Sleep(100);
  EXPECT_EQ(GTicks.load(), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(ResumeThread(h), 1u);
  Sleep(105);
  EXPECT_EQ(GTicks.load(), 10);
  GStop = true;
  EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(h);
}

TEST_F(ThreadsTest, SuspensionIsCooperativeAndCounted) {
  GTicks = 0;
  GStop = false;
  HANDLE h = CreateThread(nullptr, 0, Ticker, nullptr, 0, nullptr);
  Sleep(55);
  EXPECT_EQ(SuspendThread(h), 0u);
  EXPECT_EQ(SuspendThread(h), 1u);
  Sleep(1000);
  // It stopped at its next pause point: at most the tick that was under way completes.
  int stopped = GTicks.load();
  EXPECT_GE(stopped, 5);
  EXPECT_LE(stopped, 6);
  Sleep(1000);
  EXPECT_EQ(GTicks.load(), stopped);
  EXPECT_EQ(ResumeThread(h), 2u);
  Sleep(100);
  EXPECT_EQ(GTicks.load(), stopped);  // still suspended once
  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_EQ(ResumeThread(h), 0u);  // not suspended: nothing to do
  Sleep(100);
  EXPECT_GT(GTicks.load(), stopped);
  GStop = true;
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
  EXPECT_EQ(SuspendThread(h), 0xFFFFFFFFu);
}

TEST_F(ThreadsTest, AThreadThatSuspendsItselfStopsAtOnce) {
  static std::atomic<int> step{0};
  step = 0;
  auto self = [](LPVOID) -> DWORD {
    step = 1;
    SuspendThread(GetCurrentThread());
    step = 2;
    return 0;
  };
  HANDLE h = CreateThread(nullptr, 0, self, nullptr, 0, nullptr);
  Sleep(50);
  EXPECT_EQ(step.load(), 1);
  ResumeThread(h);
  EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(step.load(), 2);
  CloseHandle(h);
}

TEST_F(ThreadsTest, ExitThreadUnwindsTheStackAndSetsTheCode) {
  static std::atomic<bool> unwound{false};
  unwound = false;
  auto quitter = [](LPVOID) -> DWORD {
    struct TGuard {
      ~TGuard() { unwound = true; }
    } guard;
    ExitThread(7);
  };
  HANDLE h = CreateThread(nullptr, 0, quitter, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(unwound.load());
  CloseHandle(h);

  // An exception that leaves the start routine ends only that thread.
  auto thrower = [](LPVOID) -> DWORD { throw std::runtime_error("lost"); };
  h = CreateThread(nullptr, 0, thrower, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 574u);
  CloseHandle(h);
}

TEST_F(ThreadsTest, PrioritiesTakeOnlyTheWindowsLevels) {
  HANDLE h = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_NORMAL);
  for (int bad : {-16, -3, 3, 14, 16}) EXPECT_FALSE(SetThreadPriority(h, bad)) << bad;
  // Not started yet: taken now, applied when it starts.
  EXPECT_TRUE(SetThreadPriority(h, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_LOWEST);
  ResumeThread(h);
  WaitForSingleObject(h, INFINITE);
  EXPECT_FALSE(SetThreadPriority(h, THREAD_PRIORITY_NORMAL));  // it has ended
  CloseHandle(h);
  EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_ERROR_RETURN);
}

// A thread nobody waits for is detached before it runs: there is no moment at which it has
// ended and is still to be let go, which a process ending just then would find unjoined.
TEST(DetachedThreads, RunDetachedFromTheirStart) {
  auto State = std::make_shared<std::promise<int>>();
  auto Got = State->get_future();
  ASSERT_TRUE(StartDetachedThread([State] {
    pthread_attr_t Attr;
    int Detach = -1;
    if (pthread_getattr_np(pthread_self(), &Attr) == 0) {
      pthread_attr_getdetachstate(&Attr, &Detach);
      pthread_attr_destroy(&Attr);
    }
    State->set_value(Detach);
  }));
  EXPECT_EQ(Got.get(), PTHREAD_CREATE_DETACHED);
}

}  // namespace
