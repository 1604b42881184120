// Method thunks: window procedures that call a method, chained with SetWindowLong as a
// subclass does, freed and handed out again, and called from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rtl/SysUtils.h"
#include "win/Messages.h"
#include "win/Windows.h"

namespace {

// Binds window procedures to methods of a receiver object and checks that each call reaches the
// right one. A receiver answers WM_USER + 1 with its own tag and hands other messages to the
// procedure it replaced, so Previous and Window must be set before any other message arrives. The
// tests without a window therefore send only WM_USER + 1. Thunks come from a pool shared by the
// whole process, so each test gives back what it took.
struct TReceiver {
  int32_t Tag = 0;
  std::atomic<int> Calls{0};
  WNDPROC Previous = nullptr;
  HWND Window = nullptr;
  void WndProc(TMessage& M) {
    ++Calls;
    if (M.Msg == WM_USER + 1) {
      M.Result = Tag;
      return;
    }
    M.Result = CallWindowProc(Previous, Window, M.Msg, M.WParam, M.LParam);
  }
};

LRESULT BaseProc(HWND W, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // An answer of 77 proves that a message got past the subclass to this procedure.
  if (Msg == WM_USER + 2) return 77;
  return DefWindowProc(W, Msg, wParam, lParam);
}

}  // namespace

TEST(ObjectInstanceThreadsTest, ASubclassThroughAThunkSeesMessagesFirstAndPassesTheRestOn) {
  WNDCLASS C{};
  C.lpfnWndProc = BaseProc;
  C.lpszClassName = "ThunkTestBase";
  RegisterClass(&C);
  HWND W = CreateWindowEx(0, "ThunkTestBase", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(W, nullptr);
  TReceiver R;
  R.Tag = 5;
  R.Window = W;
  WNDPROC P = MakeObjectInstance(TWndMethod(&R, &TReceiver::WndProc));
  R.Previous = WNDPROC(SetWindowLongPtr(W, GWL_WNDPROC, LONG_PTR(P)));
  EXPECT_EQ(R.Previous, &BaseProc);
  EXPECT_EQ(SendMessage(W, WM_USER + 1, 0, 0), 5);
  EXPECT_EQ(SendMessage(W, WM_USER + 2, 0, 0), 77);
  EXPECT_EQ(R.Calls.load(), 2);
  // The old procedure is put back before the thunk is freed. Otherwise the window would go on
  // calling a thunk that answers 0 to everything.
  SetWindowLongPtr(W, GWL_WNDPROC, LONG_PTR(R.Previous));
  FreeObjectInstance(P);
  // A freed thunk answers 0 and calls nothing.
  EXPECT_EQ(P(W, WM_USER + 1, 0, 0), 0);
  EXPECT_EQ(R.Calls.load(), 2);
  DestroyWindow(W);
}

TEST(ObjectInstanceThreadsTest, ThePoolIsFiniteAndFreedThunksAreHandedOutAgain) {
  TReceiver R;
  std::vector<WNDPROC> All;
  // Takes the whole pool, which works only if no other code is holding a thunk at this time.
  for (int I = 0; I < MaxObjectInstances; ++I) All.push_back(MakeObjectInstance(TWndMethod(&R, &TReceiver::WndProc)));
  EXPECT_THROW(MakeObjectInstance(TWndMethod(&R, &TReceiver::WndProc)), EOutOfMemory);
  FreeObjectInstance(All[100]);
  FreeObjectInstance(nullptr);
  FreeObjectInstance(&BaseProc);  // not a thunk: ignored
  TReceiver Other;
  Other.Tag = 9;
  WNDPROC Again = MakeObjectInstance(TWndMethod(&Other, &TReceiver::WndProc));
  // The freed slot was the only one left, so the same address must come back, now bound to Other.
  EXPECT_EQ(Again, All[100]);
  EXPECT_EQ(Again(nullptr, WM_USER + 1, 0, 0), 9);
  All[100] = Again;
  for (WNDPROC P : All) FreeObjectInstance(P);
}

TEST(ObjectInstanceThreadsTest, ThreadsMakeCallAndFreeThunksAtOnce) {
  std::vector<std::thread> Threads;
  std::atomic<int> Wrong{0};
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      TReceiver R;
      R.Tag = T + 1;
      for (int I = 0; I < 2000; ++I) {
        WNDPROC P = MakeObjectInstance(TWndMethod(&R, &TReceiver::WndProc));
        // Each thread has its own tag from 1 to 4, so a thunk bound to another thread's receiver,
        // or already freed, gives a wrong answer.
        if (P(nullptr, WM_USER + 1, 0, 0) != T + 1) ++Wrong;
        FreeObjectInstance(P);
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Wrong.load(), 0);
}
