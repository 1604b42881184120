#pragma once
// The mouse wheel as the system delivers it: its own wheel message, or, on the early 9x
// systems, a "roll" message that the wheel driver posts to the focused window. One
// object, Mouse, is made when the program starts; its values are not refreshed.
//
// Threads: made and read on any thread; it never changes after construction.
#include <cstdint>

#include "win/Windows.h"

namespace MMMouse {

class TMouse {
 public:
  TMouse();
  // Lets go of the mouse when a window holds it.
  ~TMouse();

  bool MousePresent = false;
  bool NativeWheel = false;
  bool WheelPresent = false;
  // The wheel driver's message; 0 where the system has its own.
  UINT RollMessage = 0;
  HWND DriverWindow = nullptr;
  UINT SupportMessage = 0;
  UINT ScrollLinesMessage = 0;
  int32_t ScrollLines = 0;
};

extern TMouse* Mouse;

}  // namespace MMMouse
