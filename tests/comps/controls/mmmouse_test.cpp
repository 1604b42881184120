// The mouse-wheel settings: the system's own wheel on the NT family and on Windows 98,
// the wheel driver's roll message on Windows 95 with and without the driver's window,
// and the capture let go at the end.
#include <gtest/gtest.h>

#include "controls/MMMouse.h"
#include "win/SysInfo.h"
#include "win/Windows.h"

using MMMouse::TMouse;

namespace {

std::vector<UINT> DriverHeard;

LRESULT DriverProc(HWND W, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg == RegisterWindowMessage("MSH_SCROLL_LINES_MSG")) {
    DriverHeard.push_back(Msg);
    return 5;
  }
  if (Msg == RegisterWindowMessage("MSH_WHEELSUPPORT_MSG")) {
    DriverHeard.push_back(Msg);
    return 1;
  }
  return DefWindowProc(W, Msg, wParam, lParam);
}

struct TVersionGuard {
  ~TVersionGuard() {
    SetPlatformWindows95(false);
    SetPlatformWindows98(false);
  }
};

}  // namespace

TEST(MMMouseTest, SystemsWithTheirOwnWheelMessageRegisterNoRollMessage) {
  TVersionGuard G;
  ASSERT_NE(MMMouse::Mouse, nullptr);  // made at start-up
  for (bool As98 : {false, true}) {
    SetPlatformWindows98(As98);
    TMouse M;
    EXPECT_TRUE(M.NativeWheel) << As98;
    EXPECT_EQ(M.RollMessage, 0u) << As98;
    EXPECT_EQ(M.DriverWindow, nullptr);
    EXPECT_EQ(M.WheelPresent, GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0);
    if (M.WheelPresent) {
      UINT Lines = 0;
      SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &Lines, 0);
      EXPECT_EQ(M.ScrollLines, int32_t(Lines));
    }
  }
  EXPECT_EQ(MMMouse::Mouse->RollMessage, 0u);
}

TEST(MMMouseTest, Windows95TakesTheWheelDriversRollMessage) {
  TVersionGuard G;
  SetPlatformWindows95(true);
  {
    TMouse M;  // no driver window: three lines
    EXPECT_FALSE(M.NativeWheel);
    EXPECT_EQ(M.RollMessage, RegisterWindowMessage("MSWHEEL_ROLLMSG"));
    EXPECT_NE(M.RollMessage, 0u);
    EXPECT_TRUE(M.WheelPresent);
    EXPECT_EQ(M.ScrollLines, 3);
  }
  WNDCLASS C{};
  C.lpfnWndProc = DriverProc;
  C.lpszClassName = "MouseZ";
  RegisterClass(&C);
  HWND D = CreateWindowEx(0, "MouseZ", "Magellan MSWHEEL", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(D, nullptr);
  DriverHeard.clear();
  {
    TMouse M;
    EXPECT_EQ(M.DriverWindow, D);
    EXPECT_EQ(M.ScrollLines, 5);
    EXPECT_EQ(DriverHeard.size(), 2u);  // the support query, then the lines
  }
  DestroyWindow(D);
}

TEST(MMMouseTest, TheEndLetsGoOfTheMouse) {
  WNDCLASS C{};
  C.lpfnWndProc = DefWindowProc;
  C.lpszClassName = "MMMouseCaptureTest";
  RegisterClass(&C);
  HWND W = CreateWindowEx(0, "MMMouseCaptureTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  auto* M = new TMouse;
  SetCapture(W);
  ASSERT_EQ(GetCapture(), W);
  delete M;
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(W);
}
