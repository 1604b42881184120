#pragma once
// The 16-bit side of the 9x family, as far as 32-bit code reaches it: 16-bit global memory
// known by selectors and 16:16 addresses, 16-bit modules loaded by name, and the thunk that
// calls a 16-bit entry. The 32-bit code finds the thunk by name ("QT_Thunk") and the memory
// and loader functions by ordinal among the exports of "KERNEL32.DLL", as on the 9x family.
//
// A 16-bit module is a library of this process that exports a table of its entries under
// MMModule16Table ({name, procedure}, ended by a null name): LoadLibrary16("Name.DRV") loads
// it as LoadLibrary would and hands out a module handle above 32. A 16-bit entry takes its
// arguments as 32-bit values in the order the caller wrote them (far pointers as 16:16
// addresses, which it turns into flat ones with WOWGetVDMPointer) and returns its DX:AX pair.
//
// Blocks above 64 KiB take consecutive selectors, 8 apart, each mapping the next 64 KiB of
// the one block, as the 9x family's huge blocks do.
#include <cstdint>

#include "base/WinTypes.h"

using SEGPTR = DWORD;
using HGLOBAL16 = WORD;
using HINSTANCE16 = WORD;

inline constexpr WORD Selector16Step = 8;

using TProc16 = DWORD (*)(const DWORD* Args, DWORD Count);
struct TModule16Entry {
  const char* Name;
  TProc16 Proc;
};
#define MM_MODULE16_TABLE_NAME "MMModule16Table"

// The ordinals of KERNEL32's 16-bit exports.
inline constexpr uint32_t OrdGlobalAlloc16 = 24;
inline constexpr uint32_t OrdGlobalFree16 = 31;
inline constexpr uint32_t OrdLoadLibrary16 = 35;
inline constexpr uint32_t OrdFreeLibrary16 = 36;
inline constexpr uint32_t OrdGetProcAddress16 = 37;

using TGlobalAlloc16 = HGLOBAL16 (*)(UINT Flags, DWORD Size);
using TGlobalFree16 = HGLOBAL16 (*)(HGLOBAL16 Selector);
using TLoadLibrary16 = HINSTANCE16 (*)(LPCSTR Name);
using TFreeLibrary16 = void (*)(HINSTANCE16 Module);
using TGetProcAddress16 = SEGPTR (*)(HINSTANCE16 Module, LPCSTR Name);
using TQTThunk = DWORD (*)(SEGPTR Entry, const DWORD* Args, DWORD Count);

// A block of Size bytes (zero-filled); its selector, 0 when none can be had.
HGLOBAL16 GlobalAlloc16(UINT Flags, DWORD Size);
// 0 when freed, the selector when it names no block.
HGLOBAL16 GlobalFree16(HGLOBAL16 Selector);
// A module handle above 32; 2 when no library of the name is found, 11 when the library
// has no table of 16-bit entries.
HINSTANCE16 LoadLibrary16(LPCSTR Name);
void FreeLibrary16(HINSTANCE16 Module);
// The 16:16 address of the entry (the name compared without regard to case); 0 when none.
SEGPTR GetProcAddress16(HINSTANCE16 Module, LPCSTR Name);
// The flat address of a 16:16 address of a block (protected mode only); null when the
// selector names no block or Bytes reach past its end.
void* WOWGetVDMPointer(DWORD Address, DWORD Bytes, BOOL ProtectedMode);
// The thunk itself is exported only under its C name, for GetProcAddress: it calls the 16-bit
// entry at Entry (a TQTThunk), 0 for an address that names no entry.
