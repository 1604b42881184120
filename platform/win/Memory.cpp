/*
 * Hands out zero-filled blocks from calloc, each with a header in front of its data, and keeps
 * them in one heap object that the threads share under one lock. A call looks its handle up in
 * ByHandle before it touches a header, so an unknown handle ends in an error code instead of a bad
 * read. GlobalHandle goes the other way through ByData. Whatever moves or frees a block must bring
 * both maps and the optional names along, which GlobalReAlloc and GlobalFree do while they hold
 * the lock.
 */
#include "win/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/Handles.h"

namespace {

// Lives in front of the data; 32 bytes keep the data as aligned as malloc's.
struct alignas(16) TBlockHeader {
  uint64_t Size;
  // Bytes the allocation has room for. It stays as it was when Size shrinks, so a later growth up
  // to it needs no move.
  uint64_t Capacity;
  uintptr_t Handle;  // the block's handle: its data pointer when fixed
  UINT Flags;
  UINT Locks;
};
static_assert(sizeof(TBlockHeader) == 32);

struct TGlobalHeap {
  std::mutex Lock;
  std::unordered_map<uintptr_t, TBlockHeader*> ByHandle;
  std::unordered_map<uintptr_t, TBlockHeader*> ByData;
  // Moveable handles end in 8 and lie far above the kernel handles: they can be
  // mistaken neither for a data pointer (16-aligned) nor for another handle.
  uintptr_t NextHandle = (uintptr_t(1) << 44) | 8;
  // Names given on request, by handle and back.
  std::unordered_map<uintptr_t, DWORD> NameOf;
  std::unordered_map<DWORD, uintptr_t> ByName;
  DWORD NextName = 0x10000;
};

// A moved or freed block takes its name along or gives it up.
void Rekey(TGlobalHeap& H, uintptr_t From, uintptr_t To) {
  // Nothing to do for a block that was never named, or for a moveable one whose handle stayed the
  // same. To is 0 when the block is freed, and then its name leads nowhere.
  auto it = H.NameOf.find(From);
  if (it == H.NameOf.end() || From == To) return;
  const DWORD name = it->second;
  H.NameOf.erase(it);
  if (To) {
    H.NameOf[To] = name;
    H.ByName[name] = To;
  } else {
    H.ByName.erase(name);
  }
}

TGlobalHeap& Heap() {
  static TGlobalHeap* heap = new TGlobalHeap;  // outlives every static destructor
  return *heap;
}

unsigned char* DataOf(TBlockHeader* Block) { return reinterpret_cast<unsigned char*>(Block + 1); }

TBlockHeader* Allocate(SIZE_T Bytes) {
  // Keeps the sum below from wrapping round to a small number, which would give a huge request a
  // tiny block. Zero bytes still yield a header, so an empty block has a handle of its own.
  if (Bytes > SIZE_MAX - sizeof(TBlockHeader) - 16) return nullptr;
  auto* block = static_cast<TBlockHeader*>(std::calloc(1, sizeof(TBlockHeader) + Bytes));
  if (block) block->Size = block->Capacity = Bytes;
  return block;
}

TBlockHeader* Find(TGlobalHeap& H, HGLOBAL Mem) {
  auto it = H.ByHandle.find(reinterpret_cast<uintptr_t>(Mem));
  return it == H.ByHandle.end() ? nullptr : it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT Flags, SIZE_T Bytes) {
  TBlockHeader* block = Allocate(Bytes);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->Flags = Flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE | GMEM_SHARE);
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  // A moveable handle is only a key into ByHandle. Steps of 16 keep its last four bits at 8: the
  // first is 2^44 + 8, the next 2^44 + 24.
  if (Flags & GMEM_MOVEABLE) {
    block->Handle = h.NextHandle;
    h.NextHandle += 16;
  } else {
    block->Handle = reinterpret_cast<uintptr_t>(DataOf(block));
  }
  h.ByHandle[block->Handle] = block;
  h.ByData[reinterpret_cast<uintptr_t>(DataOf(block))] = block;
  return reinterpret_cast<HGLOBAL>(block->Handle);
}

LPVOID GlobalLock(HGLOBAL Mem) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  TBlockHeader* block = Find(h, Mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The count stops at 255 so that it fits the low byte that GlobalFlags reports. Fixed blocks are
  // not counted.
  if ((block->Flags & GMEM_MOVEABLE) && block->Locks < GMEM_LOCKCOUNT) ++block->Locks;
  return DataOf(block);
}

BOOL GlobalUnlock(HGLOBAL Mem) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  TBlockHeader* block = Find(h, Mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A fixed block ends here too, its count being 0, and gets ERROR_SUCCESS, since it has nothing
  // to unlock.
  if (block->Locks == 0) {
    SetLastError((block->Flags & GMEM_MOVEABLE) ? ERROR_NOT_LOCKED : ERROR_SUCCESS);
    return FALSE;
  }
  if (--block->Locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL Mem) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  TBlockHeader* block = Find(h, Mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return SIZE_T(block->Size);
}

HGLOBAL GlobalReAlloc(HGLOBAL Mem, SIZE_T Bytes, UINT Flags) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  TBlockHeader* block = Find(h, Mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (Flags & GMEM_MODIFY) return Mem;
  // Resizing in place: a block of 100 bytes cut to 40 and then grown to 80 stays where it is, and
  // bytes 40 to 79 are cleared because they may still hold old data.
  if (Bytes <= block->Capacity) {
    if (Bytes > block->Size) std::memset(DataOf(block) + block->Size, 0, Bytes - block->Size);
    block->Size = Bytes;
    return Mem;
  }
  bool moveable = block->Flags & GMEM_MOVEABLE;
  // A fixed block moves only when the caller allows it; a locked one likewise.
  if ((!moveable || block->Locks > 0) && !(Flags & GMEM_MOVEABLE)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  TBlockHeader* grown = Allocate(Bytes);
  if (!grown) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(DataOf(grown), DataOf(block), size_t(block->Size));
  grown->Flags = block->Flags;
  grown->Locks = block->Locks;
  grown->Handle = moveable ? block->Handle : reinterpret_cast<uintptr_t>(DataOf(grown));
  // Both old entries go before the new ones are added: a moveable block keeps its handle, so
  // erasing afterwards would drop the entry just made.
  h.ByHandle.erase(block->Handle);
  h.ByData.erase(reinterpret_cast<uintptr_t>(DataOf(block)));
  Rekey(h, block->Handle, grown->Handle);
  std::free(block);
  h.ByHandle[grown->Handle] = grown;
  h.ByData[reinterpret_cast<uintptr_t>(DataOf(grown))] = grown;
  return reinterpret_cast<HGLOBAL>(grown->Handle);
}

HGLOBAL GlobalFree(HGLOBAL Mem) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  TBlockHeader* block = Find(h, Mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Mem;
  }
  h.ByHandle.erase(block->Handle);
  h.ByData.erase(reinterpret_cast<uintptr_t>(DataOf(block)));
  Rekey(h, block->Handle, 0);
  std::free(block);
  return nullptr;
}

HGLOBAL GlobalHandle(LPCVOID Mem) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  auto it = h.ByData.find(reinterpret_cast<uintptr_t>(Mem));
  if (it == h.ByData.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(it->second->Handle);
}

UINT GlobalFlags(HGLOBAL Mem) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  TBlockHeader* block = Find(h, Mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  // For example a moveable shared block (0x2002) locked three times gives 0x2000 | 3 = 0x2003.
  return (block->Flags & ~GMEM_MOVEABLE) | block->Locks;
}

DWORD GlobalBlockName(HGLOBAL Mem) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  TBlockHeader* block = Find(h, Mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto it = h.NameOf.find(block->Handle);
  if (it != h.NameOf.end()) return it->second;
  const DWORD name = h.NextName++;
  h.NameOf[block->Handle] = name;
  h.ByName[name] = block->Handle;
  return name;
}

HGLOBAL GlobalBlockByName(DWORD Name) {
  auto& h = Heap();
  std::lock_guard<std::mutex> guard(h.Lock);
  auto it = h.ByName.find(Name);
  if (it == h.ByName.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(it->second);
}
