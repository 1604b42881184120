#include "MMAlloc.h"

#include <cstddef>

#include "win/Memory.h"

MM_IMPLEMENT_CLASS(TMMAllocator)

namespace {

class TLocked {
 public:
  explicit TLocked(TMMCriticalSection& Lock) : FLock(Lock) { FLock.Enter(); }
  ~TLocked() { FLock.Leave(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TMMCriticalSection& FLock;
};

void* HeapAlloc(uint32_t Flags, uint32_t Bytes) {
  HGLOBAL Mem = GlobalAlloc(Flags, Bytes);
  if (!Mem) return nullptr;
  void* Block = GlobalLock(Mem);
  if (!Block) GlobalFree(Mem);
  return Block;
}

void HeapFree(void* Block) {
  HGLOBAL Mem = GlobalHandle(Block);
  if (!Mem) return;
  GlobalUnlock(Mem);
  GlobalFree(Mem);
}

}  // namespace

TMMAllocator::TMMAllocator() = default;

TMMAllocator::~TMMAllocator() { FreeAll(); }

void* TMMAllocator::Alloc(uint32_t Flags, uint32_t Bytes) { return Take(Flags, Bytes, true); }

void* TMMAllocator::AllocKeep(uint32_t Flags, uint32_t Bytes) { return Take(Flags, Bytes, false); }

void* TMMAllocator::Take(uint32_t Flags, uint32_t Bytes, bool Purge) {
  TLocked Guard(FLock);
  for (auto& Rec : FBlocks)
    if (Rec.UseCount == 0 && Rec.Size == Bytes) {
      ++Rec.UseCount;
      return Rec.Block;
    }
  // No unused block has this size, so those left are of other sizes.
  if (Purge) FreeUnusedLocked();
  void* Block = HeapAlloc(Flags, Bytes);
  // A block the heap refused gets no record: it could never be given back or freed.
  if (Block) FBlocks.push_back({Block, Bytes, 1});
  return Block;
}

void TMMAllocator::Free(void*& P) {
  if (!P) return;
  TLocked Guard(FLock);
  for (auto& Rec : FBlocks)
    if (Rec.Block == P) {
      // A second give-back of the same block (through a copy of the pointer) must not
      // push the count below 0: the block would then be neither reused nor purged.
      if (Rec.UseCount > 0) --Rec.UseCount;
      P = nullptr;
      return;
    }
}

void TMMAllocator::FreeUnused() {
  TLocked Guard(FLock);
  FreeUnusedLocked();
}

void TMMAllocator::FreeUnusedLocked() {
  for (size_t I = FBlocks.size(); I-- > 0;)
    if (FBlocks[I].UseCount == 0) {
      HeapFree(FBlocks[I].Block);
      FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(I));
    }
}

void TMMAllocator::FreeAll() {
  TLocked Guard(FLock);
  for (size_t I = FBlocks.size(); I-- > 0;) HeapFree(FBlocks[I].Block);
  FBlocks.clear();
}
