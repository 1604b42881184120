/*
 * Narrows the run-time library's comparison result to -1, 0 or 1 for Win32 callers.
 */
#include "win/WinStrings.h"

#include "rtl/SysUtils.h"

int lstrcmpi(LPCSTR String1, LPCSTR String2) {
  const int32_t r = AnsiCompareText(String1 ? String1 : "", String2 ? String2 : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int lstrcmpiA(LPCSTR String1, LPCSTR String2) { return lstrcmpi(String1, String2); }
