#pragma once
// The string calls of the Win32 kernel that the code uses.
#include "base/WinTypes.h"

// Compares without regard to case as the run-time library's AnsiCompareText does (Latin
// letters with their accents fold, "ä" equals "Ä"): -1, 0 or 1. A null string counts as
// empty.
int lstrcmpi(LPCSTR String1, LPCSTR String2);
int lstrcmpiA(LPCSTR String1, LPCSTR String2);
