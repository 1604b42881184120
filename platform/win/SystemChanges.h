#pragma once
// The calls that would end the user's session or change the display mode. They never
// act on the machine: each request is recorded (and logged) and reported as done, so
// that the program's own steps around them run as they would and tests can read what
// was asked.
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"

// ExitWindowsEx flags.
inline constexpr UINT EWX_LOGOFF = 0x0;
inline constexpr UINT EWX_SHUTDOWN = 0x1;
inline constexpr UINT EWX_REBOOT = 0x2;
inline constexpr UINT EWX_FORCE = 0x4;
inline constexpr UINT EWX_POWEROFF = 0x8;

// The display-change result for success.
inline constexpr int32_t DISP_CHANGE_SUCCESSFUL = 0;

// Ending the session: recorded as "ExitWindowsEx <flags>".
BOOL ExitWindowsEx(UINT Flags, DWORD Reason);
// The shut-down right of the process: recorded, always granted.
bool EnableShutdownPrivilege();
// A display mode for the run (Width, Height, BitsPerPixel; not stored): recorded as
// "ChangeDisplaySettings <w>x<h>x<bits>". All zero: back to the stored mode, recorded as
// "ChangeDisplaySettings restore".
int32_t ChangeDisplayMode(int32_t Width, int32_t Height, int32_t BitsPerPixel);

// What was asked so far, oldest first; tests clear it.
std::vector<std::string> SystemChangeRequests();
void ClearSystemChangeRequests();
