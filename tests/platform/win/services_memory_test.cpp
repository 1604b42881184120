/*
 * Checks the global memory calls on fixed blocks, whose handle is their address, and on moveable
 * blocks, whose handle must be locked to reach the data. The tests allocate, lock, resize and
 * free, and compare sizes, content, lock counts and last errors along the way. Growth is the
 * delicate part: a fixed or a locked block refuses to grow when the flags are 0, and the old
 * content must survive a move.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "base/Handles.h"
#include "win/Memory.h"

namespace {

bool AllZero(const void* Data, size_t Size) {
  auto* p = static_cast<const unsigned char*>(Data);
  for (size_t i = 0; i < Size; ++i)
    if (p[i]) return false;
  return true;
}

TEST(GlobalMemoryTest, FixedBlocksAreZeroedKeepTheirSizeAndAreTheirOwnHandle) {
  for (UINT flags : {GMEM_FIXED, GPTR, GMEM_FIXED | GMEM_SHARE, GMEM_FIXED | GMEM_DDESHARE | GMEM_ZEROINIT}) {
    HGLOBAL block = GlobalAlloc(flags, 1001);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 1001u);
    EXPECT_EQ(GlobalLock(block), static_cast<void*>(block));
    EXPECT_EQ(GlobalHandle(block), block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_TRUE(AllZero(block, 1001));
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
  // A fixed block of no bytes still gets a handle that can be measured and freed, so null means
  // failure only.
  HGLOBAL empty = GlobalAlloc(GPTR, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemoryTest, MoveableBlocksLockCountAndKeepTheirHandleWhenTheyGrow) {
  HGLOBAL handle = GlobalAlloc(GHND, 16);
  ASSERT_NE(handle, nullptr);
  auto* data = static_cast<char*>(GlobalLock(handle));
  ASSERT_NE(data, nullptr);
  EXPECT_NE(static_cast<void*>(data), static_cast<void*>(handle));
  EXPECT_EQ(GlobalLock(handle), data);
  // The low bits of the flags hold the lock count, here 2 after two locks.
  EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(data), handle);
  std::memcpy(data, "fifteen chars!!", 16);

  // Locked, it may not move unless the caller allows it.
  EXPECT_EQ(GlobalReAlloc(handle, 4096, 0), nullptr);
  // The count goes 2, 1, 0. Only the step to 1 returns true; the step to 0 returns false with
  // ERROR_SUCCESS, and one more call fails with ERROR_NOT_LOCKED, so the last error tells the two
  // false results apart.
  EXPECT_TRUE(GlobalUnlock(handle));
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  EXPECT_EQ(GlobalReAlloc(handle, 4096, GMEM_ZEROINIT), handle);
  EXPECT_EQ(GlobalSize(handle), 4096u);
  data = static_cast<char*>(GlobalLock(handle));
  EXPECT_STREQ(data, "fifteen chars!!");
  EXPECT_TRUE(AllZero(data + 16, 4096 - 16));
  GlobalUnlock(handle);

  // Shrinking and growing again within the block zeroes what comes back.
  EXPECT_EQ(GlobalReAlloc(handle, 4, 0), handle);
  // Neither call asks for GMEM_ZEROINIT, yet bytes 4 to 15 must come back as zero and not as the
  // old text.
  EXPECT_EQ(GlobalReAlloc(handle, 16, 0), handle);
  data = static_cast<char*>(GlobalLock(handle));
  EXPECT_EQ(std::string(data, 4), "fift");
  EXPECT_TRUE(AllZero(data + 4, 12));
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(GlobalMemoryTest, FixedBlocksMoveOnlyWhenAllowed) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
  std::memcpy(block, "1234567", 8);
  EXPECT_EQ(GlobalReAlloc(block, 64, 0), nullptr);
  EXPECT_EQ(GlobalSize(block), 8u);
  // The handle of a fixed block is its address, so a move gives a new handle; from here on only
  // moved may be used.
  HGLOBAL moved = GlobalReAlloc(block, 64, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(moved), "1234567");
  EXPECT_EQ(GlobalSize(moved), 64u);
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

// Texts name blocks by 32-bit names, never by address: a name finds its live block
// (also after it moved) and nothing once the block is freed.
TEST(GlobalMemoryTest, BlocksNamedForTexts) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16), other = GlobalAlloc(GMEM_MOVEABLE, 8);
  const DWORD name = GlobalBlockName(fixed), second = GlobalBlockName(other);
  EXPECT_NE(name, 0u);
  EXPECT_NE(name, second);
  EXPECT_EQ(GlobalBlockName(fixed), name) << "a block keeps its name";
  EXPECT_EQ(GlobalBlockByName(name), fixed);
  // Growing from 16 bytes to 1048576 may change the address, and the name must follow the block.
  HGLOBAL moved = GlobalReAlloc(fixed, 1 << 20, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalBlockByName(name), moved);
  EXPECT_EQ(GlobalFree(moved), nullptr);
  EXPECT_EQ(GlobalBlockByName(name), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalBlockByName(0), nullptr);
  EXPECT_EQ(GlobalBlockByName(0x12345678), nullptr);
  EXPECT_EQ(GlobalBlockName(reinterpret_cast<HGLOBAL>(uintptr_t(0x1234))), 0u);
  EXPECT_EQ(GlobalBlockByName(second), other);
  EXPECT_EQ(GlobalFree(other), nullptr);
}

TEST(GlobalMemoryTest, UnknownOrFreedHandlesFailCleanly) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 32);
  ASSERT_EQ(GlobalFree(block), nullptr);
  HGLOBAL bogus[] = {block, reinterpret_cast<HGLOBAL>(uintptr_t(0x1234)), nullptr};
  for (HGLOBAL h : bogus) {
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    // GlobalFree returns the handle itself on failure and null on success; for the null handle
    // both look the same.
    EXPECT_EQ(GlobalFree(h), h);
  }
  EXPECT_EQ(GlobalHandle(reinterpret_cast<void*>(uintptr_t(0x5000))), nullptr);
  // So near the top of the range, adding more than 8 bytes would wrap the size round to a tiny
  // one.
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_MAX - 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
