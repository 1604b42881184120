#include "MMThunk.h"

#include "core/MMUtils.h"
#include "win/Library.h"

FARPROC QT_Thunk = nullptr;

void MMThunkInit() {
  QT_Thunk = nullptr;
  if (!Win9x) return;
  if (HMODULE Kernel = GetModuleHandle("KERNEL32.DLL")) QT_Thunk = GetProcAddress(Kernel, "QT_Thunk");
}

bool MMThunkUse16Bit(bool SwitchT, bool NTFamily, bool ThunkFound) { return !SwitchT && !NTFamily && ThunkFound; }
