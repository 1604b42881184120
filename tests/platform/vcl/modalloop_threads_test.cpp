// A modal form whose result is set while its loop idles (an OnIdle handler sets it, or
// closes the form) returns at once: its loop does not sleep until some later message.
// On virtual time a timer a minute off is the only message that could still come; the
// loop must not sleep until it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "platform/win/kernel_support.h"
#include "vcl/Forms.h"

namespace {

LRESULT ModalLoopTimerProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  return Msg == WM_TIMER ? 0 : DefWindowProc(Wnd, Msg, W, L);
}

struct TModalIdleStep {
  std::function<void(TForm*)> Step;
  bool Ran = false;
  TForm* Form = nullptr;
  int32_t Rounds = 0;
  // The step comes once the shown form's loop has idled a few rounds, its queue quiet.
  void Idle(TObject*, bool& Done) {
    if (!Ran && Form->Visible() && ++Rounds > 3) {
      Ran = true;
      Step(Form);
    }
    Done = Ran;
  }
};

TEST(ModalLoop, EndsWhenItsResultIsSetWhileItIdles) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  TWatchdog Watchdog;
  TVirtualClock Clock;
  WNDCLASS Cls{};
  Cls.lpfnWndProc = ModalLoopTimerProc;
  Cls.lpszClassName = "ModalLoopTimer";
  WNDCLASS Existing;
  if (!GetClassInfo(nullptr, Cls.lpszClassName, &Existing)) RegisterClass(&Cls);
  HWND Later = CreateWindowEx(0, "ModalLoopTimer", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  struct TCase {
    const char* Name;
    std::function<void(TForm*)> Step;
    TModalResult Expected;
  } Cases[] = {
      {"result set", [](TForm* F) { F->SetModalResult(mrOk); }, mrOk},
      {"closed", [](TForm* F) { F->Close(); }, mrCancel},
  };
  for (const TCase& C : Cases) {
    vcltest::Pump();
    SetTimer(Later, 1, 60000, nullptr);
    TForm* Form = new TForm(nullptr);
    Form->SetBounds(10, 10, 100, 80);
    TModalIdleStep Idle{C.Step, false, Form, 0};
    Application->OnIdle = TIdleEvent(&Idle, &TModalIdleStep::Idle);
    const int64_t Start = ClockNow();
    const TModalResult Result = Form->ShowModal();
    const int64_t Slept = ClockNow() - Start;
    Application->OnIdle = TIdleEvent();
    KillTimer(Later, 1);
    EXPECT_TRUE(Idle.Ran) << C.Name;
    EXPECT_EQ(Result, C.Expected) << C.Name;
    EXPECT_FALSE(Form->Visible()) << C.Name;
    EXPECT_LT(Slept, int64_t(30000) * 1000000) << C.Name << ": the loop slept until the timer came";
    Form->Free();
  }
  DestroyWindow(Later);
  vcltest::Pump();
}

}  // namespace
