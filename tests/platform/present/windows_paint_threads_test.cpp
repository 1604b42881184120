// Painting across threads: an invalidation from another thread wakes the window's own
// thread in GetMessage, and only that thread is asked to paint the window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/vcl/VclTestSupport.h"
#include "win/Sync.h"
#include "win/Threads.h"

namespace {

// Checks which thread is given WM_PAINT when a window is invalidated from another one. Both tests
// use windows of one class whose procedure counts its paints in Paints and signals Painted, and
// the fixture sets both up afresh for each test. The first test invalidates from a worker while
// the main thread waits for messages; the second invalidates from the main thread a window that a
// worker created. Paints is atomic because the procedure runs on whichever thread dispatches the
// message.
std::atomic<int> Paints{0};
HANDLE Painted = nullptr;

LRESULT PaintingProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // Nothing is drawn, but this pair validates the window; without it WM_PAINT would keep coming
    // and the counts would pass 2.
    BeginPaint(H, &ps);
    EndPaint(H, &ps);
    ++Paints;
    SetEvent(Painted);
    return 0;
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

class WindowsPaintThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    WNDCLASS cls{};
    cls.lpfnWndProc = PaintingProc;
    cls.lpszClassName = "TestPaintingThreads";
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, cls.lpszClassName, &existing)) {
      ASSERT_NE(RegisterClass(&cls), 0);
    }
    // Auto-reset: a successful wait uses up the signal, so a second wait needs a later paint.
    Painted = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    Paints = 0;
  }
  void TearDown() override {
    CloseHandle(Painted);
    vcltest::Pump();
  }
  static HWND MakeWindow() {
    return CreateWindowEx(0, "TestPaintingThreads", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                          nullptr);
  }
};

TEST_F(WindowsPaintThreads, AWorkersInvalidationWakesTheMainThreadInGetMessage) {
  HWND wnd = MakeWindow();
  ASSERT_NE(wnd, nullptr);
  vcltest::Pump();
  ASSERT_EQ(Paints.load(), 1);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    Sleep(50);  // most likely the main thread sleeps in GetMessage by now
    InvalidateRect(wnd, nullptr, FALSE);
    // Should the wake-up be lost, a posted message ends the wait and the test fails.
    if (WaitForSingleObject(done, 10000) != WAIT_OBJECT_0) PostMessage(wnd, WM_USER, 0, 0);
  });
  MSG m;
  for (;;) {
    ASSERT_GT(GetMessage(&m, nullptr, 0, 0), 0);
    // Leaves the loop before dispatching, so the message that ended the wait can be checked first.
    if (m.hwnd == wnd && (m.message == WM_PAINT || m.message == WM_USER)) break;
    DispatchMessage(&m);
  }
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  DispatchMessage(&m);
  // Set before the join, or the worker would sit out its ten seconds and post the fallback
  // message.
  SetEvent(done);
  worker.join();
  EXPECT_EQ(Paints.load(), 2);
  CloseHandle(done);
  DestroyWindow(wnd);
}

TEST_F(WindowsPaintThreads, AWindowIsPaintedByItsOwnThreadOnly) {
  std::atomic<HWND> wnd{nullptr};
  std::atomic<DWORD> workerId{0};
  HANDLE made = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    wnd = MakeWindow();
    SetEvent(made);
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
    DestroyWindow(wnd);
  });
  ASSERT_EQ(WaitForSingleObject(made, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(Painted, 10000), WAIT_OBJECT_0) << "the first paint";
  InvalidateRect(wnd, nullptr, FALSE);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_FALSE(m.message == WM_PAINT && m.hwnd == wnd) << "the main thread is not asked to paint it";
    DispatchMessage(&m);
  }
  EXPECT_EQ(WaitForSingleObject(Painted, 10000), WAIT_OBJECT_0) << "the worker's loop paints it";
  // WM_QUIT makes the worker's GetMessage return 0, so the window is destroyed on the thread that
  // created it, as DestroyWindow requires.
  PostThreadMessage(workerId, WM_QUIT, 0, 0);
  worker.join();
  EXPECT_EQ(Paints.load(), 2);
  CloseHandle(made);
}

}  // namespace
