#pragma once
// A small thread-safe cache of global-heap blocks. A block given back stays cached,
// counted as unused, and the next request for exactly its size gets it again with
// whatever its last user left in it, so that re-opening a channel or re-reading a block
// does not go back to the heap. Each owner keeps its own allocator.
#include <cstdint>
#include <vector>

#include "MMObj.h"

class TMMAllocator : public TObject {
  MM_DECLARE_CLASS(TMMAllocator, TObject)
 public:
  TMMAllocator();
  // Every block goes back to the heap, in use or not.
  ~TMMAllocator() override;

  // Flags are the global-allocation flags (GMEM_...), passed to the heap unchanged when
  // a block is made; they are neither recorded nor compared on reuse. Null when the heap
  // cannot supply the block. Alloc drops the unused blocks before it makes a new one;
  // AllocKeep keeps them cached.
  void* Alloc(uint32_t Flags, uint32_t Bytes);
  void* AllocKeep(uint32_t Flags, uint32_t Bytes);
  // Gives the block back to the cache and sets P to nil. A pointer that this allocator
  // never handed out is left as it is.
  using TObject::Free;
  void Free(void*& P);
  template <typename T>
  void Free(T*& P) {
    void* Block = P;
    Free(Block);
    P = static_cast<T*>(Block);
  }
  // Returns every unused block to the heap.
  void FreeUnused();
  // Returns every block to the heap; pointers still held by users become invalid.
  void FreeAll();

 private:
  struct TBlockRec {
    void* Block;
    uint32_t Size;
    int32_t UseCount;
  };

  void* Take(uint32_t Flags, uint32_t Bytes, bool Purge);
  void FreeUnusedLocked();

  std::vector<TBlockRec> FBlocks;  // in the order the blocks were made
  TMMCriticalSection FLock;
};
