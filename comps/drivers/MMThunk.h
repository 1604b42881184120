#pragma once
// The platform's 32-to-16-bit thunk entry, found only on the 9x family, the 16-bit memory
// functions, and the choice of the 16-bit wave bridge that depends on them.
#include <cstdint>
#include <initializer_list>

#include "base/WinTypes.h"
#include "win/Thunk16.h"

// The thunk entry "QT_Thunk" of KERNEL32, nil unless running on the 9x family.
extern FARPROC QTThunk;

// Looks the thunk and the memory functions up (the unit's start); again after the platform
// flags changed (tests).
void MMThunkInit();

// 16-bit mode: no switch "T" on the command line, not the NT family, and the thunk found.
bool MMThunkUse16Bit(bool SwitchT, bool NTFamily, bool ThunkFound);

// A block of 16-bit global memory: its selector, its 16:16 address and its flat address.
struct TMMBlock16 {
  HGLOBAL16 Selector = 0;
  SEGPTR Address = 0;
  uint8_t* Flat = nullptr;
};
// Allocates (flags 64) a block of Size bytes; an empty block when none can be had.
TMMBlock16 MMGlobalAlloc16(DWORD Size);
void MMGlobalFree16(TMMBlock16& Block);
// The flat address of a 16:16 address; null for a null or unknown address.
void* MMFlatPointer(SEGPTR Address);
// Calls a 16-bit entry through the thunk: the arguments in order, the DX:AX result.
DWORD MMThunkCall(SEGPTR Entry, std::initializer_list<DWORD> Args);
