/*
 * Keeps 16-bit memory blocks and modules in one table of selectors and carries calls from 32-bit
 * code to 16-bit entries. Blocks and modules draw from the same pool of selectors, and a
 * selector's record tells which of the two it names. GetProcAddress16 packs a module handle and a
 * table index into a 16:16 address, which QT_Thunk takes apart again to find the procedure. One
 * non-recursive mutex guards the shared state, so it must be free before an entry runs.
 */
#include "win/Thunk16.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "win/Library.h"
#include "win/Log.h"

namespace {

// The low three bits hold the ring and the table flag; steps of 8 leave them alone, so 0x1007 is
// followed by 0x100F and 0x1017.
constexpr WORD FirstSelector = 0x1007;  // ring 3, local descriptor table
constexpr DWORD TileBytes = 0x10000;

// Size is what the caller asked for and is the bound for pointer checks; Data spans Tiles whole
// tiles and can be longer.
struct TBlock16 {
  std::unique_ptr<uint8_t[]> Data;
  DWORD Size = 0;
  WORD Tiles = 0;
};

struct TModule16 {
  std::string File;
  HMODULE Library = nullptr;
  const TModule16Entry* Entries = nullptr;
  int32_t References = 0;
};

// A selector maps one 64 KiB tile of a block, or the entries of a module.
struct TSelector {
  WORD First = 0;  // the block's first selector
  WORD Tile = 0;
  bool Code = false;
};

struct TThunkState {
  std::mutex Lock;
  std::map<WORD, TSelector> Selectors;
  std::map<WORD, TBlock16> Blocks;    // by first selector
  std::map<WORD, TModule16> Modules;  // by code selector (the module handle)
  WORD Next = FirstSelector;
};

// Created on first use and never destroyed, so calls made while static objects are torn down still
// find it.
TThunkState& State() {
  static auto* S = new TThunkState;
  return *S;
}

// Count consecutive free selectors, the first of them; 0 when none are left. Under the lock.
WORD TakeSelectors(TThunkState& S, WORD Count) {
  // The first round goes on from Next, so selectors freed behind it wait until the search wraps;
  // the second starts over at FirstSelector to find those gaps.
  for (int Round = 0; Round < 2; ++Round) {
    for (DWORD Start = S.Next; Start + DWORD(Count) * Selector16Step <= 0x10000; Start += Selector16Step) {
      bool Free = true;
      for (WORD K = 0; K < Count && Free; ++K) Free = !S.Selectors.count(WORD(Start + K * Selector16Step));
      if (Free) {
        S.Next = WORD(std::min<DWORD>(Start + DWORD(Count) * Selector16Step, 0xFFFF));
        return WORD(Start);
      }
    }
    S.Next = FirstSelector;
  }
  return 0;
}

}  // namespace

HGLOBAL16 GlobalAlloc16(UINT, DWORD Size) {
  // Rounds up to whole tiles: 100000 bytes take 2, and size 0 still takes one so that it gets a
  // selector.
  const DWORD Tiles = Size == 0 ? 1 : (Size + TileBytes - 1) / TileBytes;
  if (Tiles > 0x1000) return 0;
  std::unique_ptr<uint8_t[]> Data(new (std::nothrow) uint8_t[size_t(Tiles) * TileBytes]());
  if (!Data) return 0;
  TThunkState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  const WORD First = TakeSelectors(S, WORD(Tiles));
  if (!First) return 0;
  for (WORD K = 0; K < Tiles; ++K) S.Selectors[WORD(First + K * Selector16Step)] = TSelector{First, K, false};
  TBlock16& B = S.Blocks[First];
  B.Data = std::move(Data);
  B.Size = Size;
  B.Tiles = WORD(Tiles);
  return First;
}

// Only a block's first selector frees it; the selector of a later tile, or a module handle, is
// handed back unchanged.
HGLOBAL16 GlobalFree16(HGLOBAL16 Selector) {
  TThunkState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  auto It = S.Blocks.find(Selector);
  if (It == S.Blocks.end()) return Selector;
  for (WORD K = 0; K < It->second.Tiles; ++K) S.Selectors.erase(WORD(Selector + K * Selector16Step));
  S.Blocks.erase(It);
  return 0;
}

void* WOWGetVDMPointer(DWORD Address, DWORD Bytes, BOOL ProtectedMode) {
  if (!ProtectedMode) return nullptr;
  TThunkState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  auto Sel = S.Selectors.find(HIWORD(Address));
  if (Sel == S.Selectors.end() || Sel->second.Code) return nullptr;
  TBlock16& B = S.Blocks[Sel->second.First];
  // For a 100000-byte block at 0x1007, address 100F:0010 lies in tile 1, at 65536 + 16 = 65552.
  // The 64-bit sums keep a large Bytes from wrapping past the check below.
  const uint64_t At = uint64_t(Sel->second.Tile) * TileBytes + LOWORD(Address);
  if (At > B.Size || At + Bytes > B.Size) return nullptr;
  return B.Data.get() + At;
}

HINSTANCE16 LoadLibrary16(LPCSTR Name) {
  if (!Name) return 2;
  const std::string File = FindLibraryFile(Name);
  if (File.empty()) return 2;
  TThunkState& S = State();
  {
    std::lock_guard<std::mutex> G(S.Lock);
    // Modules are matched by the file found, not the name given, so loading the same file again
    // only adds a reference.
    for (auto& [Handle, M] : S.Modules)
      if (M.File == File) {
        ++M.References;
        return Handle;
      }
  }
  HMODULE Library = LoadLibrary(Name);
  if (!Library) return 2;
  const auto* Entries = reinterpret_cast<const TModule16Entry*>(GetProcAddress(Library, MM_MODULE16_TABLE_NAME));
  if (!Entries) {
    FreeLibrary(Library);
    return 11;
  }
  std::lock_guard<std::mutex> G(S.Lock);
  const WORD Code = TakeSelectors(S, 1);
  if (!Code) {
    FreeLibrary(Library);
    return 8;  // out of memory
  }
  S.Selectors[Code] = TSelector{Code, 0, true};
  S.Modules[Code] = TModule16{File, Library, Entries, 1};
  return Code;
}

void FreeLibrary16(HINSTANCE16 Module) {
  HMODULE Library = nullptr;
  {
    TThunkState& S = State();
    std::lock_guard<std::mutex> G(S.Lock);
    auto It = S.Modules.find(Module);
    // An unknown handle is ignored, and only the last reference goes on to unload.
    if (It == S.Modules.end() || --It->second.References > 0) return;
    Library = It->second.Library;
    S.Selectors.erase(Module);
    S.Modules.erase(It);
  }
  // Runs after the lock is released, so code run by the unload can call these functions without
  // deadlocking.
  FreeLibrary(Library);
}

SEGPTR GetProcAddress16(HINSTANCE16 Module, LPCSTR Name) {
  if (!Name) return 0;
  TThunkState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  auto It = S.Modules.find(Module);
  if (It == S.Modules.end()) return 0;
  // The index becomes the offset: entry 2 of module 0x1017 is 0x10170002. Entry 0 still gives a
  // nonzero address, because the handle is nonzero.
  for (WORD K = 0; It->second.Entries[K].Name; ++K)
    if (strcasecmp(It->second.Entries[K].Name, Name) == 0) return SEGPTR(Module) << 16 | K;
  return 0;
}

extern "C" DWORD QT_Thunk(SEGPTR Entry, const DWORD* Args, DWORD Count) {
  TProc16 Proc = nullptr;
  {
    TThunkState& S = State();
    std::lock_guard<std::mutex> G(S.Lock);
    auto It = S.Modules.find(HIWORD(Entry));
    if (It != S.Modules.end()) {
      // The table carries no count, so the walk stops at the null name, and an offset past the end
      // leaves Proc null.
      WORD K = 0;
      while (It->second.Entries[K].Name && K < LOWORD(Entry)) ++K;
      if (It->second.Entries[K].Name) Proc = It->second.Entries[K].Proc;
    }
  }
  if (!Proc) {
    LogMessage("QT_Thunk: no 16-bit entry at " + std::to_string(HIWORD(Entry)) + ":" + std::to_string(LOWORD(Entry)));
    return 0;
  }
  // Outside the lock: the entry allocates and looks up as it likes.
  return Proc(Args, Count);
}

// KERNEL32's 16-bit services by ordinal, as the 9x family exports them.
extern "C" const TOrdinalEntry MMOrdinalTable[] = {
    {OrdGlobalAlloc16, reinterpret_cast<const void*>(&GlobalAlloc16)},
    {OrdGlobalFree16, reinterpret_cast<const void*>(&GlobalFree16)},
    {OrdLoadLibrary16, reinterpret_cast<const void*>(&LoadLibrary16)},
    {OrdFreeLibrary16, reinterpret_cast<const void*>(&FreeLibrary16)},
    {OrdGetProcAddress16, reinterpret_cast<const void*>(&GetProcAddress16)},
    {0, nullptr},
};
