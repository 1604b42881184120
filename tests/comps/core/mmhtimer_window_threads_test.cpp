// The high-resolution timer delivering through its hidden window and straight from the
// multimedia timer, on virtual time.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MMTimerTestSupport.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "present/Present.h"
#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "win/Log.h"

namespace {

using namespace timertest;

const char* const UtilClass = "TUtilWindow";

// Each test counts only windows made by its own timers: SetUp notes which windows of the class
// exist already, and TimerWindows reports those that came later. TearDown clears Win95, so the
// test that sets the flag does not change the rules for the next one.
class HiTimerWindowTest : public VirtualTimeTest {
 protected:
  void SetUp() override {
    mmpresent::Presentation();  // its own hidden window is not a timer's
    FBefore = WindowsOfClass(UtilClass);
  }
  void TearDown() override { Win95 = false; }

  TObjectPtr<TMMHiTimer> Make() { return TObjectPtr<TMMHiTimer>(new TMMHiTimer(nullptr)); }
  std::vector<HWND> TimerWindows() { return NewWindows(FBefore, UtilClass); }
  // Arms a window timer of Ms at the current moment.
  TObjectPtr<TMMHiTimer> Armed(int32_t Ms, TTicks& Ticks) {
    // The handler goes in last because it completes the three conditions for arming, so the first
    // tick falls Ms after that call on the virtual clock.
    auto Timer = Make();
    Timer->SetInterval(Ms);
    Timer->SetOnTimer(Ticks.Handler());
    return Timer;
  }
  int64_t NowMs() { return ClockNow() / 1000000; }

  std::set<HWND> FBefore;
};

TEST_F(HiTimerWindowTest, StartsWithTheDefaultsAndArmsNothing) {
  auto Timer = Make();
  EXPECT_EQ(Timer->CallBackMode(), cmWindow);
  EXPECT_TRUE(Timer->Enabled());
  EXPECT_EQ(Timer->Interval(), 1000);
  EXPECT_EQ(Timer->Priority(), tpNormal);
  EXPECT_TRUE(Timer->Synchronize());
  EXPECT_FALSE(Timer->WaitForTerminate());
  EXPECT_FALSE(Timer->OnTimer());
  EXPECT_TRUE(TimerWindows().empty());
  EXPECT_EQ(GetEnumName(GetPropInfo(Timer.get(), "CallBackMode"), GetOrdProp(Timer.get(), "CallBackMode")), "cmWindow");
  uint32_t Min = 0, Max = 0;
  Timer->GetPeriodRange(Min, Max);
  EXPECT_EQ(Min, 1u);
  EXPECT_EQ(Max, 1000000u);
}

// Each case withholds one condition, shows that 55 ms pass without a tick, then supplies it. Ticks
// then fall at 10, 20, 30, 40 and 50 ms, which makes five. Freeing the timer before the next case
// keeps its window out of that case's count.
TEST_F(HiTimerWindowTest, NothingIsArmedWithoutAnIntervalEnabledAndAHandler) {
  struct TCase {
    const char* Name;
    std::function<void(TMMHiTimer&, TTicks&)> Setup;  // leaves the timer disarmed
    std::function<void(TMMHiTimer&, TTicks&)> Release;
  };
  const TCase Cases[] = {
      {"Interval 0",
       [](TMMHiTimer& T, TTicks& K) {
         T.SetInterval(0);
         T.SetOnTimer(K.Handler());
       },
       [](TMMHiTimer& T, TTicks&) { T.SetInterval(10); }},
      {"Enabled False",
       [](TMMHiTimer& T, TTicks& K) {
         T.SetEnabled(false);
         T.SetInterval(10);
         T.SetOnTimer(K.Handler());
       },
       [](TMMHiTimer& T, TTicks&) { T.SetEnabled(true); }},
      {"no handler", [](TMMHiTimer& T, TTicks&) { T.SetInterval(10); },
       [](TMMHiTimer& T, TTicks& K) { T.SetOnTimer(K.Handler()); }},
  };
  struct TModeCase {
    TMMCBMode Mode;
    size_t Windows;
  };
  for (TModeCase Mode : {TModeCase{cmWindow, 1}, TModeCase{cmThread, 0}}) {
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Mode.Mode == cmWindow ? " in cmWindow" : " in cmThread"));
      TTicks Ticks;
      auto Timer = Make();
      Timer->SetCallBackMode(Mode.Mode);
      C.Setup(*Timer, Ticks);
      EXPECT_TRUE(TimerWindows().empty());
      RunFor(55);
      EXPECT_EQ(Ticks.Count(), 0u);

      C.Release(*Timer, Ticks);
      EXPECT_EQ(TimerWindows().size(), Mode.Windows);
      RunFor(55);
      EXPECT_EQ(Ticks.Count(), 5u);
      Timer.reset();
      EXPECT_TRUE(TimerWindows().empty());
    }
  }
}

TEST_F(HiTimerWindowTest, TicksArePostedToTheWindowAndRunOnItsThreadAtTheInterval) {
  TTicks Ticks;
  const int64_t Start = NowMs();
  auto Timer = Armed(10, Ticks);
  const auto Windows = TimerWindows();
  ASSERT_EQ(Windows.size(), 1u);

  Sleep(15);  // one tick waits in the queue
  MSG Msg;
  // PM_NOREMOVE leaves the tick of 10 ms in the queue, so the loop below still delivers it.
  ASSERT_TRUE(PeekMessage(&Msg, Windows[0], 0, 0, PM_NOREMOVE));
  EXPECT_EQ(Msg.message, 0x800Au);
  EXPECT_NE(Msg.wParam, 0u);
  EXPECT_EQ(Msg.lParam, 0);

  RunFor(90);
  // The loop runs from 15 ms to 105 ms: the queued tick is handled at 15, and nine more come at 20
  // to 100. Every leaves out its starting moment, hence Start + 10 here.
  std::vector<int64_t> Expected = Every(Start + 10, 10, 9);
  Expected.insert(Expected.begin(), Start + 15);  // handled when the loop came round
  EXPECT_EQ(Ticks.At(), Expected);
  for (DWORD Thread : Ticks.Threads()) EXPECT_EQ(Thread, MainThreadID);
  EXPECT_EQ(Ticks.Senders()[0], Timer.get());
}

// Twenty ticks fall due in 205 ms, but posting stops while ten are unhandled, so the pump finds
// only ten. Handling them makes room again, and the ticks at 210 to 250 ms bring the total to 15.
TEST_F(HiTimerWindowTest, AtMostTenTicksWaitAndPostingResumesOnceTheyAreHandled) {
  TTicks Ticks;
  auto Timer = Armed(10, Ticks);
  Sleep(205);  // twenty ticks while the main thread is busy
  Pump();
  EXPECT_EQ(Ticks.Count(), 10u);
  RunFor(50);
  EXPECT_EQ(Ticks.Count(), 15u);
}

TEST_F(HiTimerWindowTest, ChangingTheIntervalDropsQueuedTicksAndOldIdsNeverFire) {
  TTicks Ticks;
  auto Timer = Armed(10, Ticks);
  const HWND OldWindow = TimerWindows().at(0);
  Sleep(55);
  MSG Msg;
  ASSERT_TRUE(PeekMessage(&Msg, OldWindow, MM_TIMER, MM_TIMER, PM_NOREMOVE));
  const WPARAM OldId = Msg.wParam;

  const int64_t Start = NowMs();
  // Rearming replaces the window, and the ticks queued for the old one go with it.
  Timer->SetInterval(20);
  EXPECT_FALSE(IsWindow(OldWindow));
  const auto Windows = TimerWindows();
  ASSERT_EQ(Windows.size(), 1u);
  Pump();
  EXPECT_EQ(Ticks.Count(), 0u);

  // Even in the new window a message needs the id of the current arming; neither the old id nor
  // zero runs the handler.
  PostMessage(Windows[0], MM_TIMER, OldId, 0);
  PostMessage(Windows[0], MM_TIMER, 0, 0);
  Pump();
  EXPECT_EQ(Ticks.Count(), 0u);

  RunFor(105);
  EXPECT_EQ(Ticks.At(), Every(Start, 20, 5));
}

TEST_F(HiTimerWindowTest, HandlerExceptionsGoToTheApplicationAndTheTicksGoOn) {
  TTicks Ticks;
  Ticks.Action = [](TObject*) { throw Exception("tick failed"); };
  Application->ClearHandledExceptions();
  SetLogSink([](const std::string&) {});
  auto Timer = Armed(10, Ticks);
  // More than ten: every failed tick still counts as handled.
  RunFor(155);
  SetLogSink(nullptr);
  EXPECT_EQ(Ticks.Count(), 15u);
  EXPECT_EQ(Application->HandledExceptionCount(), 15);
  EXPECT_EQ(Application->LastHandledException().Message, "tick failed");
  Application->ClearHandledExceptions();
}

// The tick at 10 ms changes the interval from within its own handler, so the old window goes while
// its message is still being handled. Forty ticks fall due by the end of the Sleep, but only ten
// may wait: 1 + 10 = 11. If finishing the old tick were counted for the new arming, one more could
// slip in.
TEST_F(HiTimerWindowTest, AHandlerThatRearmsItsTimerKeepsTheLimitOfTen) {
  TTicks Ticks;
  TMMHiTimer* Self = nullptr;
  Ticks.Action = [&Self](TObject*) {
    if (Self->Interval() == 10) Self->SetInterval(5);
  };
  auto Timer = Armed(10, Ticks);
  Self = Timer.get();
  RunFor(12);
  ASSERT_EQ(Ticks.Count(), 1u);
  EXPECT_EQ(TimerWindows().size(), 1u);
  Sleep(200);
  Pump();
  EXPECT_EQ(Ticks.Count(), 11u);
}

// Both values lie outside the period range of 1 to 1000000. The property keeps the refused value
// although the old window is gone; Enabled and the handler stay set, so a valid interval is enough
// to arm again.
TEST_F(HiTimerWindowTest, AnIntervalTheSystemCannotTimeRaisesAndLeavesNothingArmed) {
  for (int32_t Interval : {2000000, -1}) {
    SCOPED_TRACE(Interval);
    TTicks Ticks;
    auto Timer = Armed(10, Ticks);
    try {
      Timer->SetInterval(Interval);
      ADD_FAILURE() << "no exception";
    } catch (EOutOfResources& E) {
      EXPECT_EQ(E.Message(), "Not enough timers available");
    }
    EXPECT_EQ(Timer->Interval(), Interval);
    EXPECT_TRUE(TimerWindows().empty());
    RunFor(55);
    EXPECT_EQ(Ticks.Count(), 0u);
    Timer->SetInterval(10);
    RunFor(55);
    EXPECT_EQ(Ticks.Count(), 5u);
  }
}

TEST_F(HiTimerWindowTest, CallbackModeNeedsTheSystemFlagAndThenRunsInTheTimerCallback) {
  if (std::string(mmpresent::Presentation().Name()) != "headless") GTEST_SKIP() << "needs the headless presentation";
  std::vector<std::string> Log;
  SetLogSink([&Log](const std::string& Line) { Log.push_back(Line); });
  TTicks Ticks;
  auto Timer = Armed(10, Ticks);

  // Without the flag the request is refused with a message box, whose text the headless
  // presentation sends to the log sink.
  Win95 = false;
  Timer->SetCallBackMode(cmCallback);
  // The sink holds a reference to the local Log, so it is removed as soon as the message has been
  // caught.
  SetLogSink(nullptr);
  EXPECT_EQ(Timer->CallBackMode(), cmWindow);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0],
            "MessageBox: TMMHiTimer: \"CallBacks\" are called at interrupt time !\n\r"
            "This is currently only supported under Windows 95");
  EXPECT_EQ(TimerWindows().size(), 1u);  // still armed as it was

  Win95 = true;
  Timer->SetCallBackMode(cmCallback);
  EXPECT_EQ(Timer->CallBackMode(), cmCallback);
  EXPECT_TRUE(TimerWindows().empty());
  Sleep(55);  // no message loop needed
  ASSERT_EQ(Ticks.Count(), 5u);
  for (DWORD Thread : Ticks.Threads()) EXPECT_NE(Thread, MainThreadID);
  Timer.reset();
  Sleep(50);
  EXPECT_EQ(Ticks.Count(), 5u);
}

// An interval set while designing is stored but arms nothing. After leaving, 105 ms hold five
// ticks of 20 ms; the old interval of 10 would give ten.
TEST_F(HiTimerWindowTest, TheDesigningStateDisarmsAndLeavingItArmsAgain) {
  TTicks Ticks;
  auto Timer = Armed(10, Ticks);
  Timer->ChangeDesigning(true);
  EXPECT_TRUE(TimerWindows().empty());
  Timer->SetInterval(20);  // no arming while designing
  EXPECT_TRUE(TimerWindows().empty());
  RunFor(55);
  EXPECT_EQ(Ticks.Count(), 0u);
  Timer->ChangeDesigning(false);
  RunFor(105);
  EXPECT_EQ(Ticks.Count(), 5u);
}

// Ticks at 10, 20 and 30 ms are queued when the timer goes. Ticks outlives the timer, so a late
// delivery would still be counted.
TEST_F(HiTimerWindowTest, FreeingAnArmedTimerDropsItsQueuedTicks) {
  TTicks Ticks;
  auto Timer = Armed(10, Ticks);
  Sleep(35);
  Timer.reset();
  EXPECT_TRUE(TimerWindows().empty());
  RunFor(55);
  EXPECT_EQ(Ticks.Count(), 0u);
}

}  // namespace
