// The block cache: reuse by exact size, purging, giving back, freeing everything.
#include <gtest/gtest.h>

#include <cstring>

#include "core/MMAlloc.h"
#include "win/Memory.h"

namespace {

// True while the heap still knows the block (a purged block has gone back to it).
bool InHeap(const void* Block) { return GlobalHandle(Block) != nullptr; }

void Mark(void* Block, uint32_t Bytes, unsigned char Value) { std::memset(Block, Value, Bytes); }
bool Marked(const void* Block, uint32_t Bytes, unsigned char Value) {
  const auto* B = static_cast<const unsigned char*>(Block);
  for (uint32_t I = 0; I < Bytes; ++I)
    if (B[I] != Value) return false;
  return true;
}

TEST(MMAllocCache, SameSizeIsHandedOutOncePerUseAndComesBackWithItsContents) {
  for (UINT Flags : {GHND, GPTR}) {
    TMMAllocator A;
    void* First = A.AllocKeep(Flags, 64);
    void* Second = A.AllocKeep(Flags, 64);
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(First, Second);
    EXPECT_TRUE(Marked(First, 64, 0));  // new blocks come zeroed
    EXPECT_EQ(GlobalSize(GlobalHandle(First)), 64u);
    Mark(First, 64, 0x5A);

    void* Held = First;
    A.Free(First);
    EXPECT_EQ(First, nullptr);
    EXPECT_TRUE(InHeap(Held));  // cached, not freed

    // Flags are not compared on reuse; the old contents stay.
    void* Again = A.Alloc(Flags == GHND ? GPTR : GHND, 64);
    EXPECT_EQ(Again, Held);
    EXPECT_TRUE(Marked(Again, 64, 0x5A));
    // A request of another size is a new block; the one in use is not purged.
    void* Other = A.Alloc(Flags, 65);
    EXPECT_NE(Other, Held);
    EXPECT_TRUE(InHeap(Held));
    EXPECT_TRUE(InHeap(Second));
  }
}

TEST(MMAllocCache, AllocPurgesUnusedBlocksOfOtherSizesAndAllocKeepKeepsThem) {
  TMMAllocator A;
  void* Small = A.AllocKeep(GHND, 100);
  void* Big = A.AllocKeep(GHND, 300);
  void* SmallAt = Small;
  void* BigAt = Big;
  Mark(Small, 100, 0x11);
  Mark(Big, 300, 0x22);
  A.Free(Small);
  A.Free(Big);

  // AllocKeep of a new size: both stay cached and are reused later.
  void* Mid = A.AllocKeep(GHND, 200);
  EXPECT_TRUE(InHeap(SmallAt));
  EXPECT_TRUE(InHeap(BigAt));
  void* Reused = A.AllocKeep(GHND, 300);
  EXPECT_EQ(Reused, BigAt);
  EXPECT_TRUE(Marked(Reused, 300, 0x22));
  A.Free(Reused);
  A.Free(Mid);

  // Alloc of a new size drops every unused block before it makes its own.
  void* Large = A.Alloc(GHND, 400);
  ASSERT_NE(Large, nullptr);
  for (void* Gone : {SmallAt, BigAt}) {
    if (Gone == Large) continue;
    EXPECT_FALSE(InHeap(Gone));
  }
  // A block of a purged size is a new, zeroed one.
  void* Fresh = A.AllocKeep(GHND, 100);
  EXPECT_TRUE(Marked(Fresh, 100, 0));

  // Alloc of a cached size takes it without purging anything.
  void* FreshAt = Fresh;
  A.Free(Fresh);
  void* Kept = A.AllocKeep(GHND, 500);
  void* KeptAt = Kept;
  A.Free(Kept);
  EXPECT_EQ(A.Alloc(GHND, 100), FreshAt);
  EXPECT_TRUE(InHeap(KeptAt));
}

TEST(MMAllocCache, FreeOfNilOrOfAForeignPointerChangesNothing) {
  TMMAllocator A;
  void* Block = A.AllocKeep(GHND, 32);
  void* Nil = nullptr;
  A.Free(Nil);
  EXPECT_EQ(Nil, nullptr);

  int Local = 0;
  int* Foreign = &Local;
  A.Free(Foreign);
  EXPECT_EQ(Foreign, &Local);

  // Another allocator's block is foreign too, and stays in use there.
  TMMAllocator B;
  void* Theirs = B.AllocKeep(GHND, 32);
  void* TheirsCopy = Theirs;
  A.Free(Theirs);
  EXPECT_EQ(Theirs, TheirsCopy);
  EXPECT_NE(B.AllocKeep(GHND, 32), TheirsCopy);
  EXPECT_NE(A.AllocKeep(GHND, 32), Block);  // Block itself is still in use here
}

TEST(MMAllocCache, ASecondGiveBackThroughACopyLeavesTheBlockReusableAndPurgeable) {
  TMMAllocator A;
  void* Block = A.AllocKeep(GHND, 48);
  void* Copy = Block;
  void* At = Block;
  A.Free(Block);
  A.Free(Copy);
  EXPECT_EQ(Copy, nullptr);
  // Still handed out exactly once more, then busy.
  EXPECT_EQ(A.AllocKeep(GHND, 48), At);
  EXPECT_NE(A.AllocKeep(GHND, 48), At);
  void* Back = At;
  A.Free(Back);
  A.FreeUnused();
  EXPECT_FALSE(InHeap(At));
}

TEST(MMAllocCache, FreeUnusedKeepsBlocksInUseAndFreeAllAndDestroyTakeEverything) {
  void* Used;
  void* Unused;
  void* UnusedAt;
  {
    TMMAllocator A;
    Used = A.AllocKeep(GPTR, 16);
    Unused = A.AllocKeep(GPTR, 24);
    UnusedAt = Unused;
    A.Free(Unused);
    A.FreeUnused();
    EXPECT_FALSE(InHeap(UnusedAt));
    EXPECT_TRUE(InHeap(Used));

    A.FreeAll();
    EXPECT_FALSE(InHeap(Used));
    // Still usable afterwards, and a fresh block is zeroed.
    void* Next = A.AllocKeep(GPTR, 16);
    EXPECT_TRUE(Marked(Next, 16, 0));
    Used = Next;
  }
  EXPECT_FALSE(InHeap(Used));  // the destructor freed the block still in use
}

}  // namespace
