// The high-resolution timer in thread mode: the handler in the timer thread or on the
// main thread, the stop handshake, priorities and failures, on virtual time.
#include <atomic>
#include <string>
#include <vector>

#include "MMTimerTestSupport.h"
#include "core/MMHTimer.h"
#include "vcl/Forms.h"
#include "win/Log.h"
#include "win/Sync.h"
#include "winmm/MMTimer.h"

namespace {

using namespace timertest;

class HiTimerWorkerTest : public VirtualTimeTest {
 protected:
  void TearDown() override {
    // Let threads that were let go without waiting finish before the clock goes.
    Sleep(10);
  }

  // The handler is set last: it completes the conditions for arming, so the thread starts with the
  // mode, Synchronize and WaitForTerminate already in place.
  TObjectPtr<TMMHiTimer> Armed(int32_t Ms, bool Sync, TTicks& Ticks, bool WaitForTerminate = false) {
    TObjectPtr<TMMHiTimer> Timer(new TMMHiTimer(nullptr));
    Timer->SetCallBackMode(cmThread);
    Timer->SetSynchronize(Sync);
    Timer->SetWaitForTerminate(WaitForTerminate);
    Timer->SetInterval(Ms);
    Timer->SetOnTimer(Ticks.Handler());
    return Timer;
  }
  int64_t NowMs() { return ClockNow() / 1000000; }
};

TEST_F(HiTimerWorkerTest, WithoutSynchronizeTheHandlerRunsInTheTimerThread) {
  TTicks Ticks;
  const int64_t Start = NowMs();
  auto Timer = Armed(10, false, Ticks);
  Sleep(105);  // no message loop needed
  EXPECT_EQ(Ticks.At(), Every(Start, 10, 10));
  const auto Threads = Ticks.Threads();
  for (DWORD Thread : Threads) {
    EXPECT_NE(Thread, MainThreadID);
    EXPECT_EQ(Thread, Threads[0]);
  }
  Timer.reset();
  Sleep(50);
  EXPECT_EQ(Ticks.Count(), 10u);
}

TEST_F(HiTimerWorkerTest, WithSynchronizeTheHandlerRunsOnTheMainThread) {
  TTicks Ticks;
  const int64_t Start = NowMs();
  auto Timer = Armed(10, true, Ticks);
  // RunFor handles messages as time passes, which lets the synchronised calls run; a plain Sleep
  // would keep the main thread from them.
  RunFor(105);
  EXPECT_EQ(Ticks.At(), Every(Start, 10, 10));
  for (DWORD Thread : Ticks.Threads()) EXPECT_EQ(Thread, MainThreadID);
}

// The call is counted before Action runs, so the throw comes on the third tick. The application
// sees one exception and the thread ends, leaving the other seven ticks of the 105 ms unfired. The
// 20 ms interval then adds five: 3 + 5 = 8.
TEST_F(HiTimerWorkerTest, AHandlerExceptionEndsTheThreadAndTheNextChangeArmsAnew) {
  for (bool Sync : {true, false}) {
    SCOPED_TRACE(Sync ? "synchronized" : "in the thread");
    TTicks Ticks;
    Ticks.Action = [&Ticks](TObject*) {
      if (Ticks.Count() == 3) throw Exception("handler failed");
    };
    Application->ClearHandledExceptions();
    SetLogSink([](const std::string&) {});
    auto Timer = Armed(10, Sync, Ticks);
    RunFor(105);
    SetLogSink(nullptr);
    EXPECT_EQ(Ticks.Count(), 3u);
    EXPECT_EQ(Application->HandledExceptionCount(), 1);
    EXPECT_EQ(Application->LastHandledException().Message, "handler failed");

    // The thread is gone; the next change releases what is left and starts a new one.
    Timer->SetInterval(20);
    RunFor(105);
    EXPECT_EQ(Ticks.Count(), 8u);
    Application->ClearHandledExceptions();
  }
}

// WaitForTerminate is on, yet disarming here must not wait: the timer thread would wait for
// itself, or, when synchronised, the main thread would wait for a thread that is waiting for this
// handler to return.
TEST_F(HiTimerWorkerTest, DisarmingFromInsideTheHandlerNeverWaits) {
  for (bool Sync : {true, false}) {
    SCOPED_TRACE(Sync ? "synchronized" : "in the thread");
    TTicks Ticks;
    TMMHiTimer* Self = nullptr;
    // Starts away from zero, so the check for 0 also proves that the handler got as far as
    // measuring.
    std::atomic<DWORD> Waited{12345};
    Ticks.Action = [&](TObject*) {
      if (Ticks.Count() != 2) return;
      const DWORD Before = timeGetTime();
      Self->SetEnabled(false);
      Waited = timeGetTime() - Before;
    };
    auto Timer = Armed(10, Sync, Ticks, true);
    Self = Timer.get();
    RunFor(105);
    EXPECT_EQ(Waited.load(), 0u);
    EXPECT_EQ(Ticks.Count(), 2u);
    EXPECT_FALSE(Timer->Enabled());

    Timer->SetEnabled(true);
    RunFor(55);
    EXPECT_EQ(Ticks.Count(), 7u);
  }
}

// The handler enters at 10 ms and sleeps for 50, and the main thread acts at that same virtual
// moment, so the change or the free returns exactly 50 ms later with Left at 1. This holds with
// WaitForTerminate off. Overlaps would rise if a new thread ticked while the old handler was still
// inside.
TEST_F(HiTimerWorkerTest, ChangingOrFreeingTheTimerWaitsForAHandlerRunningInTheThread) {
  for (bool Free : {true, false}) {
    SCOPED_TRACE(Free ? "freed" : "interval changed");
    // An auto-reset event: the first wait uses up the signal, so the second wait needs a fresh
    // tick.
    HANDLE Entered = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> Inside{0}, Overlaps{0}, Left{0};
    TTicks Ticks;
    Ticks.Action = [&](TObject* Sender) {
      if (++Inside > 1) ++Overlaps;
      SetEvent(Entered);
      Sleep(50);
      // The timer must still be there.
      if (static_cast<TMMHiTimer*>(Sender)->CallBackMode() != cmThread) ++Overlaps;
      --Inside;
      ++Left;
    };
    auto Timer = Armed(10, false, Ticks);
    ASSERT_EQ(WaitForSingleObject(Entered, 1000), WAIT_OBJECT_0);
    const DWORD Before = timeGetTime();
    if (Free)
      Timer.reset();
    else
      Timer->SetInterval(100);
    EXPECT_EQ(Left.load(), 1);
    EXPECT_EQ(timeGetTime() - Before, 50u);
    if (!Free) {
      ASSERT_EQ(WaitForSingleObject(Entered, 1000), WAIT_OBJECT_0);  // the new thread's first tick
      Timer.reset();
    }
    EXPECT_EQ(Overlaps.load(), 0);
    CloseHandle(Entered);
  }
}

// The tick at 10 ms sees the priority set before the thread began, and the tick at 20 ms sees the
// one set at 15 ms. Freeing the timer at 25 ms keeps a third entry out of Seen.
TEST_F(HiTimerWorkerTest, ThePriorityReachesTheRunningThreadAtOnce) {
  std::vector<int> Seen;
  std::mutex Lock;
  TTicks Ticks;
  Ticks.Action = [&](TObject*) {
    std::lock_guard<std::mutex> Guard(Lock);
    Seen.push_back(GetThreadPriority(GetCurrentThread()));
  };
  TObjectPtr<TMMHiTimer> Timer(new TMMHiTimer(nullptr));
  Timer->SetCallBackMode(cmThread);
  Timer->SetSynchronize(false);
  Timer->SetPriority(tpLower);
  Timer->SetInterval(10);
  Timer->SetOnTimer(Ticks.Handler());
  Sleep(15);
  Timer->SetPriority(tpIdle);
  EXPECT_EQ(Timer->Priority(), tpIdle);
  Sleep(10);
  Timer.reset();
  std::lock_guard<std::mutex> Guard(Lock);
  EXPECT_EQ(Seen, (std::vector<int>{THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_IDLE}));
}

// The sums show that the old mode stops at each switch: 5 ticks in the thread, 10 more through the
// window, then 5 in the thread again. A thread left running beside the window would push the
// middle sum past 15.
TEST_F(HiTimerWorkerTest, SwitchingModesMovesTheTicksWithoutADoubleDelivery) {
  TTicks Ticks;
  auto Timer = Armed(10, false, Ticks);
  Sleep(55);
  ASSERT_EQ(Ticks.Count(), 5u);
  Timer->SetCallBackMode(cmWindow);
  RunFor(105);
  const auto Threads = Ticks.Threads();
  ASSERT_EQ(Threads.size(), 15u);
  for (size_t I = 5; I < Threads.size(); ++I) EXPECT_EQ(Threads[I], MainThreadID);
  Timer->SetCallBackMode(cmThread);
  Sleep(55);
  EXPECT_EQ(Ticks.Count(), 20u);
}

}  // namespace
