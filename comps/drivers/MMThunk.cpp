/*
 * Looks up KERNEL32's thunk and 16-bit memory functions and wraps them for the wave bridge.
 * MMThunkInit must run first: before it, or off the 9x family, blocks come back empty and thunk
 * calls return 0.
 */
#include "MMThunk.h"

#include "core/MMUtils.h"
#include "win/Library.h"

FARPROC QTThunk = nullptr;

namespace {

TGlobalAlloc16 Alloc16 = nullptr;
TGlobalFree16 Free16 = nullptr;

}  // namespace

void MMThunkInit() {
  // Cleared first, so a repeated lookup keeps nothing from the last one.
  QTThunk = nullptr;
  Alloc16 = nullptr;
  Free16 = nullptr;
  if (!Win9x) return;
  HMODULE Kernel = GetModuleHandle("KERNEL32.DLL");
  if (!Kernel) return;
  QTThunk = GetProcAddress(Kernel, "QT_Thunk");
  Alloc16 = reinterpret_cast<TGlobalAlloc16>(GetProcAddress(Kernel, MAKEINTRESOURCE(OrdGlobalAlloc16)));
  Free16 = reinterpret_cast<TGlobalFree16>(GetProcAddress(Kernel, MAKEINTRESOURCE(OrdGlobalFree16)));
}

bool MMThunkUse16Bit(bool SwitchT, bool NTFamily, bool ThunkFound) { return !SwitchT && !NTFamily && ThunkFound; }

TMMBlock16 MMGlobalAlloc16(DWORD Size) {
  TMMBlock16 B;
  if (!Alloc16) return B;
  B.Selector = Alloc16(64, Size);
  if (!B.Selector) return B;
  // The selector is the high word and the offset is 0: 0x1234 gives 0x12340000.
  B.Address = SEGPTR(B.Selector) << 16;
  B.Flat = static_cast<uint8_t*>(MMFlatPointer(B.Address));
  return B;
}

void MMGlobalFree16(TMMBlock16& Block) {
  if (Block.Selector && Free16) Free16(Block.Selector);
  // An emptied block can be freed again without effect.
  Block = TMMBlock16{};
}

void* MMFlatPointer(SEGPTR Address) { return Address ? WOWGetVDMPointer(Address, 0, TRUE) : nullptr; }

DWORD MMThunkCall(SEGPTR Entry, std::initializer_list<DWORD> Args) {
  if (!QTThunk || !Entry) return 0;
  return reinterpret_cast<TQTThunk>(QTThunk)(Entry, Args.begin(), DWORD(Args.size()));
}
