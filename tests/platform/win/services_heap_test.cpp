// Heaps and the kernel's case-insensitive comparison.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win/Heap.h"
#include "win/WinStrings.h"

namespace {

// Follows one block through growing and shrinking, then gives the heap pointers and handles that
// it must reject.
TEST(HeapTest, BlocksKeepTheirSizeZeroOnAskAndAreKnownOnlyToTheirHeap) {
  HANDLE heap = HeapCreate(0, 65536, 0);
  ASSERT_NE(heap, nullptr);
  auto* a = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, a), 100u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0) << i;
  std::memset(a, 0xAB, 100);
  // Zeroing covers only the added part: bytes 0 to 99 keep 0xAB, and bytes 100 to 299 become 0.
  a = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, a, 300));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, a), 300u);
  EXPECT_EQ(a[99], 0xAB);
  EXPECT_EQ(a[100], 0);
  EXPECT_EQ(a[299], 0);
  a = static_cast<unsigned char*>(HeapReAlloc(heap, 0, a, 10));
  EXPECT_EQ(HeapSize(heap, 0, a), 10u);
  EXPECT_EQ(a[9], 0xAB);

  // Another heap's block, a stranger's pointer and a dead heap are refused, not touched.
  void* other = HeapAlloc(GetProcessHeap(), 0, 8);
  int local = 0;
  // Failure is the largest SIZE_T, since 0 could be taken for the size of a block.
  EXPECT_EQ(HeapSize(heap, 0, other), SIZE_T(-1));
  EXPECT_FALSE(HeapFree(heap, 0, other));
  EXPECT_FALSE(HeapFree(heap, 0, &local));
  EXPECT_EQ(HeapReAlloc(heap, 0, &local, 4), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 4), nullptr);
  // The refused calls must have left this block alone, so its own heap can still free it.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, other));
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, other));  // twice
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  // Destroying frees what is left; the handle is dead afterwards.
  ASSERT_NE(HeapAlloc(heap, 0, 1000), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HeapAlloc(nullptr, 0, 1), nullptr);
}

// First a heap with a fixed maximum, then failures forced by a counter; in both cases a refused
// request must leave existing blocks usable.
TEST(HeapTest, LimitsAndTheFailureSettingLeaveBlocksAsTheyWere) {
  HANDLE fixed = HeapCreate(0, 0, 1000);
  void* a = HeapAlloc(fixed, 0, 600);
  ASSERT_NE(a, nullptr);
  // 600 + 500 exceeds the limit of 1000, while the later 400 fills it exactly. That also shows
  // that the refused requests in between were not charged to the heap.
  EXPECT_EQ(HeapAlloc(fixed, 0, 500), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HeapReAlloc(fixed, 0, a, 1001), nullptr);
  EXPECT_EQ(HeapSize(fixed, 0, a), 600u);
  EXPECT_NE(HeapAlloc(fixed, 0, 400), nullptr);
  EXPECT_TRUE(HeapDestroy(fixed));

  HANDLE heap = HeapCreate(0, 0, 0);
  EXPECT_EQ(HeapAlloc(heap, 0, (SIZE_T(1) << 31)), nullptr);  // beyond the largest block
  auto* b = static_cast<char*>(HeapAlloc(heap, 0, 16));
  std::strcpy(b, "kept");
  // Two more counted requests succeed and the following ones fail. Creating a heap counts like
  // allocating a block.
  mmheap::SetAllocationFailure(2);
  EXPECT_NE(HeapAlloc(heap, 0, 4), nullptr);
  EXPECT_NE(HeapCreate(0, 0, 0), nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, 4), nullptr);
  EXPECT_EQ(HeapCreate(0, 0, 0), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, 0, b, 64), nullptr);  // growing counts
  EXPECT_STREQ(b, "kept");
  b = static_cast<char*>(HeapReAlloc(heap, 0, b, 8));  // shrinking does not count
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b, "kept");
  // Two allocations, two heap creations and the growing reallocation make 5; the shrinking one is
  // left out.
  EXPECT_EQ(mmheap::AllocationsCounted(), 5);
  // A negative number switches the forced failures off.
  mmheap::SetAllocationFailure(-1);
  EXPECT_NE(HeapAlloc(heap, 0, 4), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(HeapTest, ThreadsShareAHeap) {
  HANDLE heap = HeapCreate(0, 0, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([heap] {
      for (int i = 0; i < 2000; ++i) {
        void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, SIZE_T(i % 64 + 1));
        // The second size is never larger than the first: with i = 40 a block of 41 bytes shrinks
        // to 9, and with i = 10 it stays at 11.
        p = HeapReAlloc(heap, 0, p, SIZE_T(i % 32 + 1));
        HeapFree(heap, 0, p);
      }
    });
  // The threads must be done before the heap is destroyed under them.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(HeapDestroy(heap));
}

// The results are exactly -1, 0 or 1. Null counts as an empty string, and folding reaches UTF-8
// letters such as Ä. "B" comes after "a", though its byte value is smaller.
TEST(LStrCmpITest, FoldsCaseAsTheRunTimeLibrary) {
  struct TRow {
    const char *A, *B;
    int Result;
  } rows[] = {{"abc", "ABC", 0}, {"\xC3\xA4rger", "\xC3\x84RGER", 0},
              {"a", "b", -1},    {"B", "a", 1},
              {"ab", "abc", -1}, {nullptr, "", 0},
              {"", nullptr, 0},  {nullptr, "a", -1}};
  for (const auto& r : rows)
    EXPECT_EQ(lstrcmpi(r.A, r.B), r.Result) << (r.A ? r.A : "null") << " / " << (r.B ? r.B : "null");
}

}  // namespace
