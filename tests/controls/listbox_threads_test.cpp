// A worker thread drives a list box by message while the window's thread pumps, scrolls
// with the wheel and paints: the messages run on the window's thread, as SendMessage
// delivers them, and the process-wide auto-scroll direction is the only shared state.
#include <atomic>
#include <thread>

#include "FarrowinTestSupport.h"

namespace farrowintest {
namespace {

class ListBoxThreadsTest : public TFarrowinTest {};

TEST_F(ListBoxThreadsTest, AWorkersMessagesRunOnTheWindowsThread) {
  HWND h = List(LBS_NOTIFY | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 150, 100);
  std::atomic<bool> done{false};
  std::atomic<int> wrongAnswers{0};
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      if (SendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("item")) != i) ++wrongAnswers;
      SendMessage(h, LB_SETTOPINDEX, WPARAM(i / 2), 0);
      SendMessage(h, LB_SETCURSEL + AliasOffset, WPARAM(i), 0);
    }
    done = true;
  });
  while (!done) {
    SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(-120))), 0);
    InvalidateRect(h, nullptr, TRUE);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  worker.join();
  vcltest::Pump();
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(SendMessage(h, LB_GETCOUNT, 0, 0), 300);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 299);
}

}  // namespace
}  // namespace farrowintest
