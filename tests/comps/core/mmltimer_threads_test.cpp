// Long timers on their shared one-second tick, on virtual time.
#include <string>
#include <vector>

#include "MMTimerTestSupport.h"
#include "core/MMHTimer.h"
#include "core/MMLTimer.h"
#include "vcl/Forms.h"
#include "win/Log.h"

namespace {

using namespace timertest;

const char* const LongTimerClass = "TMMLongTimerWindow";

class LongTimerTest : public VirtualTimeTest {
 protected:
  TObjectPtr<TMMLongTimer> Make(int32_t Interval, TTicks& Ticks) {
    TObjectPtr<TMMLongTimer> Timer(new TMMLongTimer(nullptr));
    Timer->SetInterval(Interval);
    Timer->SetOnTimer(Ticks.Handler());
    return Timer;
  }
  int64_t NowMs() { return ClockNow() / 1000000; }
};

TEST_F(LongTimerTest, FiresEveryIntervalTicksCountedFromItsLastChange) {
  TTicks Ticks;
  const int64_t Start = NowMs();
  auto Timer = Make(5, Ticks);  // ticking from its creation: Enabled starts True
  EXPECT_TRUE(Timer->Enabled());

  RunFor(12500);
  EXPECT_EQ(Ticks.At(), (std::vector<int64_t>{Start + 5000, Start + 10000}));

  // Each change starts the count again: a new interval, the handler, Enabled.
  Timer->SetInterval(2);               // at 12.5 s
  RunFor(5000);                        // ticks 13 and 14 fire at 14 s, 15 and 16 at 16 s
  Timer->SetOnTimer(Ticks.Handler());  // at 17.5 s, one tick into the count
  RunFor(2000);                        // fires at 19 s
  Timer->SetEnabled(false);            // at 19.5 s: the only timer, so its tick stops
  EXPECT_TRUE(WindowsOfClass(LongTimerClass).empty());
  RunFor(3000);
  Timer->SetEnabled(true);  // at 22.5 s: a new tick source
  RunFor(2200);             // fires at 24.5 s
  EXPECT_EQ(Ticks.At(), (std::vector<int64_t>{Start + 5000, Start + 10000, Start + 14000, Start + 16000, Start + 19000,
                                              Start + 24500}));
  for (DWORD Thread : Ticks.Threads()) EXPECT_EQ(Thread, MainThreadID);
  EXPECT_EQ(Ticks.Senders()[0], Timer.get());
}

TEST_F(LongTimerTest, TicksArePostedToOneSharedWindowWithTheTimerInLParam) {
  TTicks First, Second;
  auto A = Make(1, First);
  auto B = Make(2, Second);
  const auto Windows = WindowsOfClass(LongTimerClass);
  ASSERT_EQ(Windows.size(), 1u);
  const HWND Wnd = *Windows.begin();

  Sleep(2500);  // nobody handles messages meanwhile
  std::vector<MSG> Queued;
  MSG Msg;
  while (PeekMessage(&Msg, Wnd, 0, 0, PM_REMOVE)) Queued.push_back(Msg);
  ASSERT_EQ(Queued.size(), 3u);
  // In list order within a tick: A at 1 s; A and B at 2 s.
  const LPARAM Order[] = {reinterpret_cast<LPARAM>(A.get()), reinterpret_cast<LPARAM>(A.get()),
                          reinterpret_cast<LPARAM>(B.get())};
  for (size_t I = 0; I < Queued.size(); ++I) {
    EXPECT_EQ(Queued[I].message, 0x800Au);
    EXPECT_NE(Queued[I].wParam, 0u);
    EXPECT_EQ(Queued[I].wParam, Queued[0].wParam);
    EXPECT_EQ(Queued[I].lParam, Order[I]);
  }

  // A stale id, or a timer that is not listed, fires nothing.
  PostMessage(Wnd, MM_TIMER, Queued[0].wParam + 1, reinterpret_cast<LPARAM>(A.get()));
  int NotATimer = 0;
  PostMessage(Wnd, MM_TIMER, Queued[0].wParam, reinterpret_cast<LPARAM>(&NotATimer));
  Pump();
  EXPECT_EQ(First.Count() + Second.Count(), 0u);
  for (const MSG& M : Queued) DispatchMessage(&M);
  EXPECT_EQ(First.Count(), 2u);
  EXPECT_EQ(Second.Count(), 1u);
}

TEST_F(LongTimerTest, TheSourceOutlivesEveryTimerButTheLastAndQueuedTicksOfFreedTimersDoNothing) {
  TTicks First, Second;
  auto A = Make(1, First);
  auto B = Make(2, Second);
  RunFor(4500);
  EXPECT_EQ(First.Count(), 4u);
  EXPECT_EQ(Second.Count(), 2u);

  Sleep(1000);  // A's tick at 5 s waits in the queue
  A.reset();
  RunFor(2000);
  EXPECT_EQ(First.Count(), 4u);
  EXPECT_EQ(Second.Count(), 3u);  // B goes on: 6 s
  EXPECT_EQ(WindowsOfClass(LongTimerClass).size(), 1u);

  B.reset();
  EXPECT_TRUE(WindowsOfClass(LongTimerClass).empty());
  RunFor(3000);
  EXPECT_EQ(Second.Count(), 3u);
}

TEST_F(LongTimerTest, TimersWithoutIntervalOrHandlerNeverCountAndHandlerErrorsGoToTheApplication) {
  TTicks Zero, Failing;
  auto NoInterval = Make(0, Zero);
  TObjectPtr<TMMLongTimer> NoHandler(new TMMLongTimer(nullptr));
  Failing.Action = [](TObject*) { throw Exception("save failed"); };
  auto Raising = Make(1, Failing);
  Application->ClearHandledExceptions();
  SetLogSink([](const std::string&) {});
  RunFor(3500);
  Raising.reset();
  SetLogSink(nullptr);
  EXPECT_EQ(Zero.Count(), 0u);
  EXPECT_EQ(Failing.Count(), 3u);
  EXPECT_EQ(Application->HandledExceptionCount(), 3);
  EXPECT_EQ(Application->LastHandledException().Message, "save failed");
  Application->ClearHandledExceptions();

  // Given a handler later, a timer counts from then on.
  TTicks Late;
  NoHandler->SetOnTimer(Late.Handler());
  RunFor(2000);
  EXPECT_EQ(Late.Count(), 2u);
}

LRESULT ForeignProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(Wnd, Msg, wParam, lParam);
}

TEST_F(LongTimerTest, AClassOfTheSameNameWithAnotherProcedureIsReplaced) {
  WNDCLASS Foreign{};
  Foreign.lpfnWndProc = ForeignProc;
  Foreign.lpszClassName = LongTimerClass;
  UnregisterClass(LongTimerClass, nullptr);  // left by earlier timers, without windows now
  ASSERT_NE(RegisterClass(&Foreign), 0);
  TTicks Ticks;
  auto Timer = Make(1, Ticks);
  RunFor(2500);
  EXPECT_EQ(Ticks.Count(), 2u);
  WNDCLASS Now{};
  ASSERT_TRUE(GetClassInfo(nullptr, LongTimerClass, &Now));
  EXPECT_NE(Now.lpfnWndProc, ForeignProc);
}

}  // namespace
