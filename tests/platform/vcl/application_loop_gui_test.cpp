// The application loop inside Qt's (offscreen): the main thread sleeps in Qt on the
// platform clock, and nested waits and message loops handle Qt's events.
#include <chrono>

#include "LoopSupport.h"
#include "win/Threads.h"
#include "win/Windows.h"

namespace {

using mmpresent::TEventKind;

class ApplicationLoopQt : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("qt")); }
  TWatchdog FWatchdog;
};

void EndTimer(HWND Wnd, UINT, UINT_PTR Id, DWORD) {
  KillTimer(Wnd, Id);
  PostThreadMessage(GetCurrentThreadId(), WM_APP + 7, 0, 0);
}

TEST_F(ApplicationLoopQt, AWindowTimerFiresOnVirtualTime) {
  TVirtualClock clock;
  int64_t t0 = ClockNow();
  SetTimer(nullptr, 0, 100, EndTimer);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) && msg.message != WM_APP + 7) DispatchMessage(&msg);
  EXPECT_EQ(ClockNow() - t0, 100 * int64_t(1000000));
}

TEST_F(ApplicationLoopQt, TimersRunAsInTheHeadlessLoopAndFasterThanRealTime) {
  TVirtualClock clock;
  auto start = std::chrono::steady_clock::now();
  auto ticks = looptest::RunTimers();
  auto real = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ticks, looptest::ExpectedTimers()) << looptest::Describe(ticks);
  // Ten seconds of virtual time never wait for a real timer.
  EXPECT_LT(real, std::chrono::seconds(5));
}

TEST_F(ApplicationLoopQt, QueuedCallsRunInsideProcessMessages) {
  TVirtualClock clock;
  bool ran = false;
  mmpresent::Presentation().Post([&ran] { ran = true; });
  for (int i = 0; i < 100 && !ran; ++i) Application->ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ClockNow(), clock.Now());  // no time had to pass
}

LRESULT KeyProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_KEYDOWN) SetWindowLongPtr(Wnd, GWLP_USERDATA, LONG_PTR(W));
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

// A key that reaches Qt while the main thread waits in a modal loop wakes the wait
// and is handled by the window that has the focus.
TEST_F(ApplicationLoopQt, AKeyThroughQtWakesAModalWaitAndReachesTheFocus) {
  TVirtualClock clock;
  WNDCLASS cls{};
  cls.lpfnWndProc = KeyProc;
  cls.lpszClassName = "LoopKeys";
  RegisterClass(&cls);
  HWND wnd =
      CreateWindowEx(0, "LoopKeys", "keys", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, nullptr, nullptr, nullptr);
  SetFocus(wnd);
  vcltest::Pump();
  mmpresent::TEvent key;
  key.Kind = TEventKind::KeyDown;
  key.Window = wnd;
  key.VirtualKey = 'K';
  key.Text = "k";
  mmpresent::Presentation().SendInput(key);
  int64_t t0 = ClockNow();
  // The modal loop: wait for input, then handle it; a minute of virtual time at most.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(ClockNow(), t0);
  vcltest::Pump();
  EXPECT_EQ(GetWindowLongPtr(wnd, GWLP_USERDATA), LONG_PTR('K'));
  DestroyWindow(wnd);
}

COLORREF GFill = RGB(255, 0, 0);
int GPaints = 0;

LRESULT FillProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Wnd, &ps);
    HBRUSH brush = CreateSolidBrush(GFill);
    RECT r{0, 0, 100, 80};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(Wnd, &ps);
    ++GPaints;
    return 0;
  }
  return DefVisualWindowProc(Wnd, Msg, W, L);
}

// A message loop that ends on a message Qt's loop posts: it can end only if it runs
// Qt's events, and the window invalidated before it is shown repainted by then.
TEST_F(ApplicationLoopQt, AWindowInvalidatedInANestedLoopIsRepaintedBeforeItEnds) {
  TVirtualClock clock;
  WNDCLASS cls{};
  cls.lpfnWndProc = FillProc;
  cls.lpszClassName = "LoopFill";
  RegisterClass(&cls);
  HWND wnd =
      CreateWindowEx(0, "LoopFill", "fill", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, nullptr, nullptr, nullptr);
  vcltest::Pump();
  int paints = GPaints;
  GFill = RGB(0, 0, 255);
  InvalidateRect(wnd, nullptr, FALSE);
  mmpresent::Presentation().Post([] { PostThreadMessage(MainThreadID, WM_APP + 8, 0, 0); });
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) && msg.message != WM_APP + 8) DispatchMessage(&msg);
  EXPECT_GT(GPaints, paints);
  mmpresent::TFrame frame;
  ASSERT_TRUE(mmpresent::Presentation().Snapshot(wnd, frame));
  EXPECT_EQ(frame.At(50, 40), 0x0000FFu);
  DestroyWindow(wnd);
}

}  // namespace
