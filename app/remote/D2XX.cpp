/*
 * Loads the USB serial driver DLL and fills one static table of function pointers by exported
 * name. Callers share that table under a mutex, and nothing here frees the library, so the
 * pointers stay valid once loaded. A caller gets null when the DLL is absent, and must still test
 * a single entry before calling through it.
 */
#include "D2XX.h"

#include <mutex>

#include "win/Library.h"

namespace {

// GetProcAddress gives null for a name the library does not export, so a missing entry simply
// stays null.
template <typename F>
void Bind(HMODULE Library, const char* Name, F& Entry) {
  Entry = reinterpret_cast<F>(GetProcAddress(Library, Name));
}

}  // namespace

const TD2XX* LoadD2XX() {
  static std::mutex lock;
  static TD2XX binding;
  static HMODULE library = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  // Only success is remembered. After a failed load the next call tries again.
  if (library) return &binding;
  // The error mode belongs to the whole process, so the old one goes back right after the load.
  const UINT old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  library = LoadLibrary("ftd2xx.dll");
  SetErrorMode(old);
  if (!library) return nullptr;
  TD2XX& b = binding;
  Bind(library, "FT_ListDevices", b.FT_ListDevices);
  Bind(library, "FT_Open", b.FT_Open);
  Bind(library, "FT_OpenEx", b.FT_OpenEx);
  Bind(library, "FT_Close", b.FT_Close);
  Bind(library, "FT_Read", b.FT_Read);
  Bind(library, "FT_Write", b.FT_Write);
  Bind(library, "FT_SetBaudRate", b.FT_SetBaudRate);
  Bind(library, "FT_SetDivisor", b.FT_SetDivisor);
  Bind(library, "FT_SetDataCharacteristics", b.FT_SetDataCharacteristics);
  Bind(library, "FT_SetFlowControl", b.FT_SetFlowControl);
  Bind(library, "FT_ResetDevice", b.FT_ResetDevice);
  Bind(library, "FT_SetDtr", b.FT_SetDtr);
  Bind(library, "FT_ClrDtr", b.FT_ClrDtr);
  Bind(library, "FT_SetRts", b.FT_SetRts);
  Bind(library, "FT_ClrRts", b.FT_ClrRts);
  Bind(library, "FT_GetModemStatus", b.FT_GetModemStatus);
  Bind(library, "FT_SetChars", b.FT_SetChars);
  Bind(library, "FT_Purge", b.FT_Purge);
  Bind(library, "FT_SetTimeouts", b.FT_SetTimeouts);
  Bind(library, "FT_GetQueueStatus", b.FT_GetQueueStatus);
  Bind(library, "FT_SetEventNotification", b.FT_SetEventNotification);
  Bind(library, "FT_GetEventStatus", b.FT_GetEventStatus);
  Bind(library, "FT_GetStatus", b.FT_GetStatus);
  Bind(library, "FT_SetBreakOn", b.FT_SetBreakOn);
  Bind(library, "FT_SetBreakOff", b.FT_SetBreakOff);
  Bind(library, "FT_SetWaitMask", b.FT_SetWaitMask);
  Bind(library, "FT_WaitOnMask", b.FT_WaitOnMask);
  return &binding;
}
