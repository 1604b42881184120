/*
 * Checks the microsecond clock, the delay and the message pump on a virtual clock or on plain
 * queues, so exact times can be expected. Receivers get their messages through hidden windows
 * bound to their WndMethod and record them in order of arrival. Each window is released while its
 * receiver still exists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/Clock.h"
#include "core/MMUtils.h"
#include "win/Messages.h"
#include "winmm/MMTimer.h"

namespace {

TEST(MMUtilsTime, MicroTimeFollowsTheClockExactly) {
  TVirtualClock Clock;
  const int64_t Start = GetMicroTime();
  Clock.Advance(1500);
  // Advance takes milliseconds, so 1500 make 1500000 microseconds; AdvanceNs adds 4000 ns, four
  // more.
  EXPECT_EQ(GetMicroTime() - Start, 1500000);
  Clock.AdvanceNs(4000);  // below a millisecond too
  EXPECT_EQ(GetMicroTime() - Start, 1500004);
}

class TReceiver {
 public:
  void WndMethod(TMessage& Message) {
    // Messages below WM_USER belong to the system and would disturb the expected lists.
    if (Message.Msg >= WM_USER) Received.push_back(Message.Msg);
  }
  std::vector<UINT> Received;
};

TEST(MMUtilsTime, DelayMsWaitsTheWholeTimeAndServesMessagesMeanwhile) {
  TVirtualClock Clock;
  TReceiver Receiver;
  const HWND Wnd = AllocateHWnd(TWndMethod(&Receiver, &TReceiver::WndMethod));

  DWORD Start = timeGetTime();
  DelayMs(0, true);
  DelayMs(-5, false);
  // Zero and negative delays return at once, with or without message handling.
  EXPECT_EQ(timeGetTime() - Start, 0u);

  DelayMs(250, false);
  EXPECT_EQ(timeGetTime() - Start, 250u);

  // Without message processing a posted message waits.
  PostMessage(Wnd, WM_USER + 1, 0, 0);
  Start = timeGetTime();
  DelayMs(100, false);
  EXPECT_TRUE(Receiver.Received.empty());

  // With it the message is handled, and the delay still lasts its whole time.
  Start = timeGetTime();
  DelayMs(1000, true);
  EXPECT_EQ(Receiver.Received, std::vector<UINT>{WM_USER + 1});
  EXPECT_EQ(timeGetTime() - Start, 1000u);

  DeallocateHWnd(Wnd);
}

TEST(MMUtilsTime, PumpWindowMessagesEmptiesOneWindowsQueue) {
  TReceiver First, Second;
  const HWND Wnd1 = AllocateHWnd(TWndMethod(&First, &TReceiver::WndMethod));
  const HWND Wnd2 = AllocateHWnd(TWndMethod(&Second, &TReceiver::WndMethod));
  PostMessage(Wnd1, WM_USER + 1, 0, 0);
  PostMessage(Wnd2, WM_USER + 9, 0, 0);
  PostMessage(Wnd1, WM_USER + 2, 0, 0);

  // Only the first window's messages are taken, in posting order, though one for the second window
  // was posted between them.
  PumpWindowMessages(Wnd1);
  EXPECT_EQ(First.Received, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  EXPECT_TRUE(Second.Received.empty());
  PumpWindowMessages(Wnd2);
  EXPECT_EQ(Second.Received, std::vector<UINT>{WM_USER + 9});

  DeallocateHWnd(Wnd1);
  DeallocateHWnd(Wnd2);
}

}  // namespace
