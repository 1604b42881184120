#pragma once
// Heaps: the process heap and private heaps made with HeapCreate. A block keeps the size
// it was asked for (HeapSize gives exactly that), HEAP_ZERO_MEMORY zero-fills it (and the
// grown part on HeapReAlloc). Handles and blocks that a heap does not know fail cleanly
// (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER): they are never dereferenced. Every call
// may come from any thread; HEAP_NO_SERIALIZE is accepted and changes nothing.
#include <cstddef>

#include "base/Handles.h"
#include "base/WinTypes.h"
#include "win/Memory.h"

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
inline constexpr DWORD HEAP_GROWABLE = 0x00000002;
inline constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
inline constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

// MaximumSize 0 makes a growable heap; otherwise the blocks together never exceed it.
// The initial size is only a hint here. Null when the heap cannot be made.
HANDLE HeapCreate(DWORD Options, SIZE_T InitialSize, SIZE_T MaximumSize);
// Frees every block of the heap. The process heap cannot be destroyed (FALSE).
BOOL HeapDestroy(HANDLE Heap);
HANDLE GetProcessHeap();
// Null when the memory cannot be had (ERROR_NOT_ENOUGH_MEMORY; no exception is raised,
// HEAP_GENERATE_EXCEPTIONS is ignored). A single block is at most 1 GiB.
LPVOID HeapAlloc(HANDLE Heap, DWORD Flags, SIZE_T Bytes);
// Null on failure, and the old block is then unchanged. Null Mem fails.
LPVOID HeapReAlloc(HANDLE Heap, DWORD Flags, LPVOID Mem, SIZE_T Bytes);
BOOL HeapFree(HANDLE Heap, DWORD Flags, LPVOID Mem);
// (SIZE_T)-1 for a block the heap does not hold.
SIZE_T HeapSize(HANDLE Heap, DWORD Flags, LPCVOID Mem);

namespace mmheap {

// For tests: after Allowed more successful allocations (HeapCreate, HeapAlloc and growing
// HeapReAlloc in any heap of the process), every further one fails until the setting is
// taken back with -1. 0 makes the next one fail.
void SetAllocationFailure(int64_t Allowed);
// The allocations counted since the setting was made (for tests that fail each in turn).
int64_t AllocationsCounted();

}  // namespace mmheap
