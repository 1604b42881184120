#pragma once
// The building blocks of the driver: lists of fixed-size pool elements, the reference-counted
// object base with its four-slot table, the remove lock, request completion, the mapping of a
// client's memory, the handle table, and number and text helpers.
//
// All memory comes from the pool with the driver's tags, so that leaks show per tag.
#include <atomic>
#include <cstdint>
#include <new>

#include "ntkernel/Wdm.h"
#include "winmm/MMSystem.h"

inline constexpr ULONG TagWdm = PoolTag("Wdm ");
inline constexpr ULONG TagPcNw = PoolTag("PcNw");
inline constexpr ULONG TagHWnp = PoolTag("HWnp");

// --- lists -------------------------------------------------------------------------------------
// Each element is the payload (ElementSize bytes, zero-filled) with its link word behind it;
// a link word points at the next element's link word. Lists are changed by requests only.

struct KernelList {
  void** First;       // the first element's link word; null when empty
  ULONG ElementSize;  // payload bytes (rounded up to the link word's alignment)
  ULONG Count;
};

KernelList* KernelListCreate(ULONG ElementSize);
void KernelListDestroy(KernelList* List);
void KernelListClear(KernelList* List);
void* KernelListAllocate(KernelList* List);
void KernelListAppend(KernelList* List, void* Element);
void KernelListUnlink(KernelList* List, void* Element);
void KernelListRemove(KernelList* List, void* Element);
void* KernelListFirst(KernelList* List);
void* KernelListNext(KernelList* List, void* Element);
void* KernelListAt(KernelList* List, ULONG Index);
ULONG KernelListCount(KernelList* List);

// Elements that are objects: made in place, and unmade before they are removed. Their types
// have trivial destructors, so that clearing a list needs no more.
template <typename T>
T* KernelListNew(KernelList* List) {
  void* P = KernelListAllocate(List);
  return P ? new (P) T() : nullptr;
}

// --- the reference-counted object base ---------------------------------------------------------

struct KernelObject;
struct KernelObjectTable {
  NTSTATUS (*QueryInterface)(KernelObject* This, const GUID* Iid, void** Out);
  ULONG (*AddRef)(KernelObject* This);
  ULONG (*Release)(KernelObject* This);
  void (*Destroy)(KernelObject* This, ULONG Flags);  // flag bit 0: free the memory
};
struct KernelObject {
  const KernelObjectTable* Table;
  std::atomic<LONG> RefCount;
  KernelObject* Controlling;
};

// Count 1, the controlling object itself unless given.
void KernelObjectInit(KernelObject* Object, const KernelObjectTable* Table, KernelObject* Controlling = nullptr);
NTSTATUS KernelObjectQueryInterface(KernelObject* This, const GUID* Iid, void** Out);
ULONG KernelObjectAddRef(KernelObject* This);
// At 0 the count is set to 1 and slot 3 is called with the delete flag; returns the new count.
ULONG KernelObjectRelease(KernelObject* This);

// --- the remove lock ------------------------------------------------------------------------------

struct KernelRemoveLock {
  std::atomic<LONG> UseCount;
  std::atomic<UCHAR> Removing;
  KEVENT Event;
};
void KernelRemoveLockInit(KernelRemoveLock* Lock);
NTSTATUS KernelRemoveLockAcquire(KernelRemoveLock* Lock);
void KernelRemoveLockRelease(KernelRemoveLock* Lock);
// Sets removing, releases the caller's hold and the initial count, and waits for every holder.
void KernelRemoveLockReleaseAndWait(KernelRemoveLock* Lock);

// --- requests -----------------------------------------------------------------------------------

// Sets status and information and completes the request; returns the status.
NTSTATUS KernelCompleteRequest(IRP* Irp, NTSTATUS Status, ULONG_PTR Information);
// Passes the request to the lower device and waits until it has completed there; its status.
NTSTATUS KernelForwardAndWait(DEVICE_OBJECT* Lower, IRP* Irp);

// Describes, probes and locks [Address, Address + Length) of the client for read and write, and
// maps it (the same address here). Raises the probe's status; STATUS_INSUFFICIENT_RESOURCES
// without memory.
NTSTATUS KernelMapClientMemory(void* Address, ULONG Length, void** SystemAddress, MDL** Mdl);
void KernelUnmapClientMemory(MDL* Mdl);

// --- handles --------------------------------------------------------------------------------------
// What the driver hands out: an index into this table in the low 16 bits (from 1) and a
// generation count in the upper bits, never 0 and never an address.

enum : UCHAR { HandleEngine = 1, HandleBuffer = 2, HandleHwDriver = 3, HandleKsDevice = 4 };

struct KernelHandleTable;
KernelHandleTable* KernelHandleTableCreate(ULONG Capacity);
void KernelHandleTableDestroy(KernelHandleTable* Table);
// 0 when the table is full.
ULONG KernelHandleCreate(KernelHandleTable* Table, UCHAR Kind, void* Object);
void KernelHandleClose(KernelHandleTable* Table, ULONG Handle);
// The live object of that kind, else null.
void* KernelHandleLookup(KernelHandleTable* Table, ULONG Handle, UCHAR Kind);

// --- numbers and text ------------------------------------------------------------------------------

int32_t KernelClamp(int32_t V, int32_t Low, int32_t High);
int32_t KernelMin(int32_t A, int32_t B);
int32_t KernelMax(int32_t A, int32_t B);
// A × B / C with a 64-bit product, the division truncating; 0 for C = 0.
int32_t KernelMulDiv(int32_t A, int32_t B, int32_t C);
int64_t KernelShiftQ15(int64_t V);
long double KernelPower(long double X, long double Y);
// round(Unity / 10^(V × 0.01 × −0.05)) for V in hundredths of a decibel.
int32_t KernelDecibelGain(int32_t V, int32_t Unity);
// Left and right gains from a gain and a Q14 pan.
void KernelPanSplit(int32_t Unity, int32_t Gain, int32_t Pan, int32_t& Left, int32_t& Right);
void KernelWaveFormatInit(WAVEFORMATEX* Format, WORD Bits, WORD Channels, DWORD Rate);
void KernelFill(void* Address, size_t Count, uint8_t Byte);
// Appends an 8-bit text to a wide one of Capacity characters, one character per byte, and
// terminates it.
void KernelWidenAppend(WCHAR* Wide, size_t Capacity, const char* Text);
size_t KernelWideLength(const WCHAR* Wide);
// --- names and values of the registry -----------------------------------------------------------

// The attributes of a named kernel object: the name compared without regard to case, a kernel
// handle.
struct KernelObjectName {
  UNICODE_STRING Name;
  OBJECT_ATTRIBUTES Attributes;
  explicit KernelObjectName(const WCHAR* Path);
  explicit KernelObjectName(const UNICODE_STRING* Path);
};
// A value of an open key: its type, its length and its first Want bytes, queried with a buffer
// sized as the kernel's callers size it (the header, the name, the data). False when missing.
bool KernelQueryValue(HANDLE Key, const char* Name, ULONG Want, ULONG& Type, uint8_t* Data, ULONG& Length);
void KernelSetValue(HANDLE Key, const char* Name, ULONG Type, const void* Data, ULONG Bytes);
// A REG_DWORD value; false when missing or of another type.
bool KernelQueryDword(HANDLE Key, const char* Name, ULONG& Value);
// A REG_SZ value as UTF-8, cut to the capacity; false when missing or of another type.
bool KernelQueryText(HANDLE Key, const char* Name, char* Text, size_t Capacity);

// Copies a zero-ended wide string, cut to the capacity (in characters, its end included).
void KernelWideCopy(WCHAR* To, size_t Capacity, const WCHAR* From);
// Up to Count characters of wide text as UTF-8, cut on a character to the capacity (its end
// included).
void KernelNarrowCopy(char* To, size_t Capacity, const WCHAR* From, size_t Count);
