// The 16-bit side: blocks of 16-bit memory and their 16:16 addresses (blocks above 64 KiB over
// consecutive selectors), KERNEL32's 16-bit exports by ordinal and the thunk by name, and
// 16-bit modules loaded, looked up and called through the thunk.
#include <gtest/gtest.h>

#include <cstring>

#include "win/Library.h"
#include "win/Thunk16.h"

namespace {

// Makes the 16:16 address of a byte in a block: each full 64 KiB moves on by one selector, and the
// rest is the offset. Offset 65540 gives the second selector with offset 4.
SEGPTR At(HGLOBAL16 Selector, DWORD Offset) {
  return (DWORD(Selector) + (Offset >> 16) * Selector16Step) << 16 | (Offset & 0xFFFF);
}

TEST(Thunk16, BlocksAreFoundByTheirSixteenBitAddresses) {
  // Needs four selectors: three cover 196608 bytes and the fourth the remaining 3392.
  const DWORD Size = 200000;
  const HGLOBAL16 Sel = GlobalAlloc16(64, Size);
  ASSERT_NE(Sel, 0);
  auto* Base = static_cast<uint8_t*>(WOWGetVDMPointer(DWORD(Sel) << 16, Size, TRUE));
  ASSERT_NE(Base, nullptr);
  EXPECT_EQ(Base[0] | Base[Size - 1], 0) << "zero-filled";
  // The range at 131071 crosses from the second selector to the third. Zero bytes exactly at the
  // end are inside, while two bytes from the last one are not.
  struct TCase {
    DWORD Offset, Bytes;
    bool Inside;
  } Cases[] = {{4, 0, true},    {65536 + 4, 16, true}, {131071, 2, true},
               {Size, 0, true}, {Size - 1, 2, false},  {Size + 10, 0, false}};
  for (const TCase& C : Cases) {
    void* P = WOWGetVDMPointer(At(Sel, C.Offset), C.Bytes, TRUE);
    EXPECT_EQ(P, C.Inside ? Base + C.Offset : nullptr) << C.Offset << " + " << C.Bytes;
  }
  EXPECT_EQ(WOWGetVDMPointer(DWORD(Sel) << 16, 0, FALSE), nullptr) << "real mode";
  // A second block takes selectors of its own.
  const HGLOBAL16 Other = GlobalAlloc16(64, 16);
  ASSERT_NE(Other, 0);
  // None of the four selectors of the first block may be handed out again while it is in use.
  for (DWORD Tile = 0; Tile < 4; ++Tile) EXPECT_NE(Other, Sel + Tile * Selector16Step);
  EXPECT_EQ(GlobalFree16(Sel), 0);
  // GlobalFree16 returns 0 on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree16(Sel), Sel) << "freed already";
  // The later selectors must go together with the first one, and the other block must stay
  // reachable.
  EXPECT_EQ(WOWGetVDMPointer(At(Sel, 65536), 0, TRUE), nullptr);
  EXPECT_NE(WOWGetVDMPointer(DWORD(Other) << 16, 16, TRUE), nullptr);
  EXPECT_EQ(GlobalFree16(Other), 0);
}

TEST(Thunk16, KernelExportsTheSixteenBitServicesByOrdinal) {
  HMODULE Kernel = GetModuleHandle("KERNEL32.DLL");
  ASSERT_NE(Kernel, nullptr);
  struct TCase {
    uint32_t Ordinal;
    const void* Proc;
  } Cases[] = {{24, reinterpret_cast<const void*>(&GlobalAlloc16)},
               {31, reinterpret_cast<const void*>(&GlobalFree16)},
               {35, reinterpret_cast<const void*>(&LoadLibrary16)},
               {36, reinterpret_cast<const void*>(&FreeLibrary16)},
               {37, reinterpret_cast<const void*>(&GetProcAddress16)}};
  for (const TCase& C : Cases)
    EXPECT_EQ(reinterpret_cast<const void*>(GetProcAddress(Kernel, MAKEINTRESOURCE(C.Ordinal))), C.Proc) << C.Ordinal;
  EXPECT_NE(GetProcAddress(Kernel, "QT_Thunk"), nullptr);
  // An ordinal that is not exported gives null, not a neighbouring entry.
  EXPECT_EQ(GetProcAddress(Kernel, MAKEINTRESOURCE(25)), nullptr);
}

TEST(Thunk16, ModulesAreLoadedLookedUpAndCalledThroughTheThunk) {
  auto Thunk = reinterpret_cast<TQTThunk>(GetProcAddress(GetModuleHandle("KERNEL32.DLL"), "QT_Thunk"));
  ASSERT_NE(Thunk, nullptr);
  // Results up to 32 are error codes: 2 for a file not found, 11 for one of the wrong format.
  EXPECT_EQ(LoadLibrary16("NoSuchModule.DRV"), 2);
  EXPECT_EQ(LoadLibrary16("ServicesTestLib.dll"), 11) << "a library without 16-bit entries";
  const HINSTANCE16 M = LoadLibrary16("ServicesModule16.DRV");
  ASSERT_GT(M, 32);
  EXPECT_EQ(LoadLibrary16("servicesmodule16.drv"), M) << "loaded once, counted";
  // Names are found regardless of case; the same entry is asked for as "Sum16" here and as "SUM16"
  // below.
  const SEGPTR Sum = GetProcAddress16(M, "Sum16"), Fill = GetProcAddress16(M, "FILL16");
  ASSERT_NE(Sum, 0u);
  ASSERT_NE(Fill, 0u);
  EXPECT_EQ(GetProcAddress16(M, "Missing"), 0u);
  // A selector next to the module's own is not a module.
  EXPECT_EQ(GetProcAddress16(HINSTANCE16(M + Selector16Step), "SUM16"), 0u);
  const DWORD Args[] = {1, 20, 300, 4000};
  EXPECT_EQ(Thunk(Sum, Args, 4), 4321u);
  // The entry writes through a 16:16 address, into the second tile of a block.
  const HGLOBAL16 Block = GlobalAlloc16(64, 70000);
  // Offset 65540 becomes offset 4 of the second selector. The 100 bytes end at 65639, so the bytes
  // on both sides are checked to be still zero.
  const DWORD FillArgs[] = {At(Block, 65540), 100, 0x5A};
  EXPECT_EQ(Thunk(Fill, FillArgs, 3), 0u);
  const auto* Bytes = static_cast<const uint8_t*>(WOWGetVDMPointer(DWORD(Block) << 16, 70000, TRUE));
  EXPECT_EQ(Bytes[65539], 0);
  EXPECT_EQ(Bytes[65540], 0x5A);
  EXPECT_EQ(Bytes[65639], 0x5A);
  EXPECT_EQ(Bytes[65640], 0);
  // 69990 + 100 is 70090, past the 70000 bytes of the block, and the entry reports this with 1.
  const DWORD Beyond[] = {At(Block, 69990), 100, 1};
  EXPECT_EQ(Thunk(Fill, Beyond, 3), 1u) << "past the block's end";
  GlobalFree16(Block);
  // Freed as often as loaded: its entries are gone.
  FreeLibrary16(M);
  // The module was loaded twice, so after one FreeLibrary16 its entry still works.
  EXPECT_EQ(Thunk(Sum, Args, 4), 4321u);
  FreeLibrary16(M);
  // The old address no longer leads to an entry, and the thunk answers 0 instead of calling it.
  EXPECT_EQ(Thunk(Sum, Args, 4), 0u);
  EXPECT_EQ(GetProcAddress16(M, "SUM16"), 0u);
}

}  // namespace
