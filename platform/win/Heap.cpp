// Heaps: each heap keeps the set of its blocks, so a block or handle it does not know is
// refused without being touched, and HeapDestroy can free what is left.
#include "win/Heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr SIZE_T MaxBlock = SIZE_T(1) << 30;

struct THeap {
  std::mutex Lock;
  SIZE_T Maximum = 0;  // 0: growable
  SIZE_T Used = 0;
  std::unordered_map<void*, SIZE_T> Blocks;
};

struct THeaps {
  std::mutex Lock;
  std::unordered_set<THeap*> Live;
  THeap* Process = nullptr;
};

THeaps& Heaps() {
  static THeaps* heaps = [] {
    auto* h = new THeaps;
    h->Process = new THeap;
    h->Live.insert(h->Process);
    return h;
  }();
  return *heaps;
}

std::atomic<int64_t> FailAfter{-1};
std::atomic<int64_t> Counted{0};

// One allocation is counted; false when the test setting says it fails.
bool MayAllocate() {
  if (FailAfter.load() < 0) return true;
  return Counted.fetch_add(1) < FailAfter.load();
}

// The heap of a handle, locked by the caller through the returned heap's own lock. The
// process-wide lock is held while the handle is checked, so a heap cannot be destroyed
// between the check and the lock of its own.
struct THeapRef {
  THeap* Heap = nullptr;
  std::unique_lock<std::mutex> Guard;
};

THeapRef Find(HANDLE Handle) {
  THeapRef Ref;
  auto& heaps = Heaps();
  std::lock_guard<std::mutex> guard(heaps.Lock);
  auto* heap = reinterpret_cast<THeap*>(Handle);
  if (!Handle || !heaps.Live.count(heap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Ref;
  }
  Ref.Heap = heap;
  Ref.Guard = std::unique_lock<std::mutex>(heap->Lock);
  return Ref;
}

bool Fits(const THeap& Heap, SIZE_T Old, SIZE_T Bytes) {
  if (Bytes > MaxBlock) return false;
  return Heap.Maximum == 0 || Heap.Used - Old + Bytes <= Heap.Maximum;
}

}  // namespace

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T MaximumSize) {
  if (!MayAllocate()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* heap = new (std::nothrow) THeap;
  if (!heap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->Maximum = MaximumSize;
  auto& heaps = Heaps();
  std::lock_guard<std::mutex> guard(heaps.Lock);
  heaps.Live.insert(heap);
  return reinterpret_cast<HANDLE>(heap);
}

BOOL HeapDestroy(HANDLE Handle) {
  auto& heaps = Heaps();
  THeap* heap = reinterpret_cast<THeap*>(Handle);
  {
    std::lock_guard<std::mutex> guard(heaps.Lock);
    if (!Handle || !heaps.Live.count(heap) || heap == heaps.Process) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    heaps.Live.erase(heap);
  }
  // No other call can find the heap any more; one that found it before holds its lock.
  { std::lock_guard<std::mutex> wait(heap->Lock); }
  for (auto& block : heap->Blocks) std::free(block.first);
  delete heap;
  return TRUE;
}

HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(Heaps().Process); }

LPVOID HeapAlloc(HANDLE Handle, DWORD Flags, SIZE_T Bytes) {
  auto ref = Find(Handle);
  if (!ref.Heap) return nullptr;
  if (!Fits(*ref.Heap, 0, Bytes) || !MayAllocate()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* block = (Flags & HEAP_ZERO_MEMORY) ? std::calloc(1, Bytes ? Bytes : 1) : std::malloc(Bytes ? Bytes : 1);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    ref.Heap->Blocks.emplace(block, Bytes);
  } catch (const std::bad_alloc&) {
    std::free(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ref.Heap->Used += Bytes;
  return block;
}

LPVOID HeapReAlloc(HANDLE Handle, DWORD Flags, LPVOID Mem, SIZE_T Bytes) {
  auto ref = Find(Handle);
  if (!ref.Heap) return nullptr;
  auto it = Mem ? ref.Heap->Blocks.find(Mem) : ref.Heap->Blocks.end();
  if (it == ref.Heap->Blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const SIZE_T old = it->second;
  if (!Fits(*ref.Heap, old, Bytes) || (Bytes > old && !MayAllocate())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (Flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    // Blocks never grow in place here; shrinking keeps the block where it is.
    if (Bytes > old) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    it->second = Bytes;
    ref.Heap->Used -= old - Bytes;
    return Mem;
  }
  void* block = std::realloc(Mem, Bytes ? Bytes : 1);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((Flags & HEAP_ZERO_MEMORY) && Bytes > old) std::memset(static_cast<char*>(block) + old, 0, Bytes - old);
  // The entry's node is reused: the count stays, so nothing is allocated.
  auto node = ref.Heap->Blocks.extract(it);
  node.key() = block;
  node.mapped() = Bytes;
  ref.Heap->Blocks.insert(std::move(node));
  ref.Heap->Used = ref.Heap->Used - old + Bytes;
  return block;
}

BOOL HeapFree(HANDLE Handle, DWORD, LPVOID Mem) {
  auto ref = Find(Handle);
  if (!ref.Heap) return FALSE;
  if (!Mem) return TRUE;
  auto it = ref.Heap->Blocks.find(Mem);
  if (it == ref.Heap->Blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ref.Heap->Used -= it->second;
  ref.Heap->Blocks.erase(it);
  std::free(Mem);
  return TRUE;
}

SIZE_T HeapSize(HANDLE Handle, DWORD, LPCVOID Mem) {
  auto ref = Find(Handle);
  if (!ref.Heap) return SIZE_T(-1);
  auto it = ref.Heap->Blocks.find(const_cast<void*>(Mem));
  if (it == ref.Heap->Blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SIZE_T(-1);
  }
  return it->second;
}

namespace mmheap {

void SetAllocationFailure(int64_t Allowed) {
  Counted.store(0);
  FailAfter.store(Allowed);
}

int64_t AllocationsCounted() { return Counted.load(); }

}  // namespace mmheap
