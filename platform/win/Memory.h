#pragma once
// Global memory blocks. Every block is zero-filled and keeps the size it was asked
// for in a header in front of its data, so GlobalSize gives exactly that size.
// A fixed block's handle is its data pointer; a moveable block has a handle of its
// own, and GlobalLock gives its data (which GlobalReAlloc may move while unlocked).
// Shared blocks (GMEM_SHARE, GMEM_DDESHARE) are ordinary blocks of the process.
// Unknown handles fail cleanly (ERROR_INVALID_HANDLE), they are never dereferenced.
#include <cstddef>

#include "base/WinTypes.h"

using SIZE_T = size_t;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_NOCOMPACT = 0x0010;
inline constexpr UINT GMEM_NODISCARD = 0x0020;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

inline constexpr DWORD ERROR_NOT_LOCKED = 158;

// Null when the memory cannot be had (ERROR_NOT_ENOUGH_MEMORY).
HGLOBAL GlobalAlloc(UINT Flags, SIZE_T Bytes);
LPVOID GlobalLock(HGLOBAL Mem);
// True while the block stays locked; false when it is unlocked now (GetLastError 0)
// or was not locked (ERROR_NOT_LOCKED).
BOOL GlobalUnlock(HGLOBAL Mem);
SIZE_T GlobalSize(HGLOBAL Mem);
// A fixed block moves only with GMEM_MOVEABLE in Flags (its new pointer is the result);
// a moveable block keeps its handle. Grown parts are zero. Null on failure, and the
// old block is then unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL Mem, SIZE_T Bytes, UINT Flags);
// Null on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL Mem);
// The handle of a block from its data pointer.
HGLOBAL GlobalHandle(LPCVOID Mem);
// The allocation flags and, in the low byte, the lock count; GMEM_INVALID_HANDLE for
// an unknown handle.
UINT GlobalFlags(HGLOBAL Mem);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // per cent of physical memory in use
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
// The machine's memory figures (physical memory and swap); the sizes are 64-bit here.
void GlobalMemoryStatus(MEMORYSTATUS* Buffer);

// A 32-bit name for a live block, so that a text can name it ("POINTER://" followed by
// eight hexadecimal digits) without carrying an address: names are never 0 and are not
// reused while the process runs. 0 for an unknown handle.
DWORD GlobalBlockName(HGLOBAL Mem);
// The handle of the live block of that name; null when there is none (ERROR_INVALID_HANDLE).
HGLOBAL GlobalBlockByName(DWORD Name);
