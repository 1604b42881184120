#pragma once
// The platform's 32-to-16-bit thunk entry, found only on the 9x family, and the choice of
// the 16-bit wave bridge that depends on it. Linux has no 16-bit modules, selectors or
// thunk: the 16-bit call path and memory functions are not built, and on the NT family
// the platform reports the thunk is never looked for.
#include "win/WinTypes.h"

// The thunk entry "QT_Thunk" of KERNEL32, nil unless running on the 9x family.
extern FARPROC QT_Thunk;

// Looks the thunk up (the unit's start); again after the platform flags changed (tests).
void MMThunkInit();

// 16-bit mode: no switch "T" on the command line, not the NT family, and the thunk found.
bool MMThunkUse16Bit(bool SwitchT, bool NTFamily, bool ThunkFound);
