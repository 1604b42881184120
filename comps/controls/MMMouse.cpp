/*
 * Finds out once, at program start, how wheel turns arrive and how many lines a step scrolls.
 * Where the system has no wheel message of its own, the settings come from the wheel driver's
 * window, found by name and asked by registered messages; with no such window a step is three
 * lines.
 */
#include "MMMouse.h"

#include <memory>

#include "win/SysInfo.h"

namespace MMMouse {

TMouse::TMouse() {
  OSVERSIONINFO V{};
  V.dwOSVersionInfoSize = sizeof(V);
  GetVersionEx(&V);
  NativeWheel = (V.dwPlatformId == VER_PLATFORM_WIN32_NT && V.dwMajorVersion >= 4) ||
                (V.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
                 (V.dwMajorVersion > 4 || (V.dwMajorVersion == 4 && V.dwMinorVersion >= 10)));
  MousePresent = GetSystemMetrics(SM_MOUSEPRESENT) != 0;
  if (NativeWheel) {
    WheelPresent = GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0;
    if (WheelPresent) {
      UINT Lines = 0;
      SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &Lines, 0);
      // The system's scroll-a-page setting, WHEEL_PAGESCROLL, is the largest UINT and becomes -1
      // here.
      ScrollLines = int32_t(Lines);
    }
    return;
  }
  DriverWindow = FindWindow("MouseZ", "Magellan MSWHEEL");
  RollMessage = RegisterWindowMessage("MSWHEEL_ROLLMSG");
  SupportMessage = RegisterWindowMessage("MSH_WHEELSUPPORT_MSG");
  ScrollLinesMessage = RegisterWindowMessage("MSH_SCROLL_LINES_MSG");
  if (SupportMessage != 0 && DriverWindow) SendMessage(DriverWindow, SupportMessage, 0, 0);
  if (ScrollLinesMessage != 0 && DriverWindow)
    ScrollLines = int32_t(SendMessage(DriverWindow, ScrollLinesMessage, 0, 0));
  else
    ScrollLines = 3;
  WheelPresent = RollMessage != 0;
}

TMouse::~TMouse() {
  if (GetCapture()) ReleaseCapture();
}

namespace {
// Made when the program starts, freed when it ends.
std::unique_ptr<TMouse> TheMouse = std::make_unique<TMouse>();
}  // namespace

// Must stay below TheMouse: globals of one source file are initialised in order.
TMouse* Mouse = TheMouse.get();

}  // namespace MMMouse
