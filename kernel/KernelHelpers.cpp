/*
 * Supplies the driver's common tools: linked lists, counted objects, a remove lock, request
 * forwarding, client memory mapping, checked handles, gain arithmetic, and bounded text and
 * registry access. A list element carries its link behind its own data, so one allocation serves
 * both and elements can wait outside a list before they are appended. Lists and handle tables do
 * no locking, so callers that share them must serialise access. The registry helpers build on the
 * text helpers and use fixed buffers with checked sizes.
 */
#include "KernelHelpers.h"

#include <cmath>
#include <cstring>

// --- lists ----------------------------------------------------------------------------------------

namespace {

constexpr ULONG LinkAlign = alignof(void*) * 2;

// Links point to links, not to elements; ElementOf goes back by the same distance to find the
// element.
void** LinkOf(KernelList* L, void* Element) {
  return reinterpret_cast<void**>(static_cast<uint8_t*>(Element) + L->ElementSize);
}

void* ElementOf(KernelList* L, void** Link) {
  // A null link must give a null element, as this is what ends the callers' loops.
  return Link ? reinterpret_cast<uint8_t*>(Link) - L->ElementSize : nullptr;
}

}  // namespace

KernelList* KernelListCreate(ULONG ElementSize) {
  auto* L = static_cast<KernelList*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KernelList), TagWdm));
  if (!L) return nullptr;
  L->First = nullptr;
  // Rounded up so that the link behind the element is aligned: with 8-byte pointers, 20 bytes
  // become 32.
  L->ElementSize = (ElementSize + LinkAlign - 1) / LinkAlign * LinkAlign;
  L->Count = 0;
  return L;
}

void KernelListClear(KernelList* L) {
  if (!L) return;
  for (void** Link = L->First; Link;) {
    // The link lies inside the memory about to be freed, so the next one is read first.
    void** Next = static_cast<void**>(*Link);
    ExFreePool(ElementOf(L, Link));
    Link = Next;
  }
  L->First = nullptr;
  L->Count = 0;
}

void KernelListDestroy(KernelList* L) {
  if (!L) return;
  KernelListClear(L);
  ExFreePool(L);
}

// Gives a zeroed element that is not in the list yet. The caller fills it and appends it, or gives
// it up with KernelListRemove.
void* KernelListAllocate(KernelList* L) {
  if (!L) return nullptr;
  const size_t Bytes = size_t(L->ElementSize) + sizeof(void*);
  void* P = ExAllocatePoolWithTag(NonPagedPool, Bytes, TagWdm);
  if (P) std::memset(P, 0, Bytes);
  return P;
}

void KernelListAppend(KernelList* L, void* Element) {
  if (!L || !Element) return;
  void** Link = LinkOf(L, Element);
  *Link = nullptr;
  // At points to the pointer to be changed, first the head and then each link, so an empty list
  // needs no special case. Appending at the end keeps the order on which the device numbering
  // relies.
  void*** At = &L->First;
  while (*At) At = reinterpret_cast<void***>(*At);
  *At = Link;
  ++L->Count;
}

void KernelListUnlink(KernelList* L, void* Element) {
  if (!L || !Element) return;
  void** Link = LinkOf(L, Element);
  // An element that is not found changes neither the list nor the count, which lets
  // KernelListRemove free elements that were never appended.
  for (void*** At = &L->First; *At; At = reinterpret_cast<void***>(*At))
    if (*At == Link) {
      *At = static_cast<void**>(*Link);
      *Link = nullptr;
      --L->Count;
      return;
    }
}

void KernelListRemove(KernelList* L, void* Element) {
  if (!L || !Element) return;
  KernelListUnlink(L, Element);
  ExFreePool(Element);
}

void* KernelListFirst(KernelList* L) { return L ? ElementOf(L, L->First) : nullptr; }

// Reads the link inside the element, so a loop that removes elements must fetch the next one
// before freeing the current one.
void* KernelListNext(KernelList* L, void* Element) {
  if (!L || !Element) return nullptr;
  return ElementOf(L, static_cast<void**>(*LinkOf(L, Element)));
}

void* KernelListAt(KernelList* L, ULONG Index) {
  void* E = KernelListFirst(L);
  // An index past the end runs into null, which is returned.
  for (ULONG K = 0; E && K < Index; ++K) E = KernelListNext(L, E);
  return E;
}

ULONG KernelListCount(KernelList* L) { return L ? L->Count : 0; }

// --- objects --------------------------------------------------------------------------------------

void KernelObjectInit(KernelObject* Object, const KernelObjectTable* Table, KernelObject* Controlling) {
  Object->Table = Table;
  // The creator holds the first reference and must release it.
  Object->RefCount.store(1);
  Object->Controlling = Controlling ? Controlling : Object;
}

NTSTATUS KernelObjectQueryInterface(KernelObject* This, const GUID* Iid, void** Out) {
  if (!Out) return STATUS_INVALID_PARAMETER;
  *Out = nullptr;
  // Only IID_IUnknown is answered. For anything else the output is already null, and no reference
  // is taken.
  if (!This || !Iid || !(*Iid == IID_IUnknown)) return STATUS_INVALID_PARAMETER;
  This->Table->AddRef(This);
  *Out = This;
  return STATUS_SUCCESS;
}

ULONG KernelObjectAddRef(KernelObject* This) { return ULONG(This->RefCount.fetch_add(1) + 1); }

ULONG KernelObjectRelease(KernelObject* This) {
  const LONG Count = This->RefCount.fetch_sub(1) - 1;
  if (Count == 0) {
    // Kept above zero while it destroys itself, so that a release on the way cannot come back.
    This->RefCount.store(1);
    This->Table->Destroy(This, 1);
  }
  // Uses the saved count, because the object may be gone after Destroy.
  return ULONG(Count);
}

// --- the remove lock ------------------------------------------------------------------------------

void KernelRemoveLockInit(KernelRemoveLock* Lock) {
  // The count starts at 1 for the lock itself, so the event cannot be set by ordinary releases
  // before removal begins.
  Lock->UseCount.store(1);
  Lock->Removing.store(0);
  KeInitializeEvent(&Lock->Event, NotificationEvent, FALSE);
}

NTSTATUS KernelRemoveLockAcquire(KernelRemoveLock* Lock) {
  // Counted before the flag is read, so a removal starting in between waits for this caller. If
  // removal has already begun, the count is given back, and the last one out sets the event.
  Lock->UseCount.fetch_add(1);
  if (Lock->Removing.load()) {
    if (Lock->UseCount.fetch_sub(1) == 1) KeSetEvent(&Lock->Event, 0, FALSE);
    return STATUS_DELETE_PENDING;
  }
  return STATUS_SUCCESS;
}

void KernelRemoveLockRelease(KernelRemoveLock* Lock) {
  if (Lock->UseCount.fetch_sub(1) == 1) KeSetEvent(&Lock->Event, 0, FALSE);
}

void KernelRemoveLockReleaseAndWait(KernelRemoveLock* Lock) {
  // The caller must hold one acquisition. The two releases give back that one and the lock's
  // initial count: with one other user the count goes from 3 to 1, and that user's release sets
  // the event.
  Lock->Removing.store(1);
  KernelRemoveLockRelease(Lock);
  KernelRemoveLockRelease(Lock);
  KeWaitForSingleObject(&Lock->Event, Executive, KernelMode, FALSE, nullptr);
}

// --- requests --------------------------------------------------------------------------------------

NTSTATUS KernelCompleteRequest(IRP* Irp, NTSTATUS Status, ULONG_PTR Information) {
  Irp->IoStatus.Status = Status;
  Irp->IoStatus.Information = Information;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  // Returns the argument, since the request may no longer exist after its completion.
  return Status;
}

namespace {

NTSTATUS SignalDone(DEVICE_OBJECT*, IRP*, PVOID Context) {
  KeSetEvent(static_cast<KEVENT*>(Context), 0, FALSE);
  // Stops the completion here, so the request still belongs to KernelForwardAndWait, whose caller
  // must complete it.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

NTSTATUS KernelForwardAndWait(DEVICE_OBJECT* Lower, IRP* Irp) {
  KEVENT Done;
  KeInitializeEvent(&Done, NotificationEvent, FALSE);
  // The copy has to come before the completion routine is set, because both write to the next
  // stack location and the copy clears its control flags.
  IoCopyCurrentIrpStackLocationToNext(Irp);
  IoSetCompletionRoutine(Irp, &SignalDone, &Done, TRUE, TRUE, TRUE);
  // The completion routine signals whether the lower driver completes at once or later.
  IoCallDriver(Lower, Irp);
  KeWaitForSingleObject(&Done, Executive, KernelMode, FALSE, nullptr);
  return Irp->IoStatus.Status;
}

NTSTATUS KernelMapClientMemory(void* Address, ULONG Length, void** SystemAddress, MDL** Mdl) {
  *SystemAddress = nullptr;
  *Mdl = nullptr;
  MDL* M = IoAllocateMdl(Address, Length, FALSE, FALSE, nullptr);
  if (!M) return STATUS_INSUFFICIENT_RESOURCES;
  try {
    MmProbeAndLockPages(M, UserMode, IoModifyAccess);
  } catch (...) {
    IoFreeMdl(M);
    throw;
  }
  void* System = MmGetSystemAddressForMdlSafe(M, NormalPagePriority);
  if (!System) {
    // The pages are locked by now, so they must be unlocked before the MDL is freed.
    MmUnlockPages(M);
    IoFreeMdl(M);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *SystemAddress = System;
  *Mdl = M;
  return STATUS_SUCCESS;
}

void KernelUnmapClientMemory(MDL* Mdl) {
  if (!Mdl) return;
  MmUnlockPages(Mdl);
  IoFreeMdl(Mdl);
}

// --- handles -----------------------------------------------------------------------------------------

struct KernelHandleEntry {
  void* Object;
  USHORT Generation;
  // 0 marks a free slot.
  UCHAR Kind;
};

struct KernelHandleTable {
  ULONG Capacity;
  // Where the next search starts; it may equal Capacity, as the search takes it modulo the
  // capacity.
  ULONG Hint;
  KernelHandleEntry* Entries;
};

KernelHandleTable* KernelHandleTableCreate(ULONG Capacity) {
  // A handle has 16 bits for the slot number plus one, so 0xFFFF slots are the most it can name.
  Capacity = KernelClamp(int32_t(Capacity), 1, 0xFFFF);
  auto* T = static_cast<KernelHandleTable*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KernelHandleTable), TagWdm));
  if (!T) return nullptr;
  T->Entries = static_cast<KernelHandleEntry*>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(KernelHandleEntry) * Capacity, TagWdm));
  if (!T->Entries) {
    ExFreePool(T);
    return nullptr;
  }
  for (ULONG K = 0; K < Capacity; ++K) T->Entries[K] = KernelHandleEntry{nullptr, 1, 0};
  T->Capacity = Capacity;
  T->Hint = 0;
  return T;
}

void KernelHandleTableDestroy(KernelHandleTable* T) {
  if (!T) return;
  ExFreePool(T->Entries);
  ExFreePool(T);
}

ULONG KernelHandleCreate(KernelHandleTable* T, UCHAR Kind, void* Object) {
  if (!T || !Kind || !Object) return 0;
  for (ULONG N = 0; N < T->Capacity; ++N) {
    // Starting after the last slot given out delays the reuse of closed slots.
    const ULONG K = (T->Hint + N) % T->Capacity;
    KernelHandleEntry& E = T->Entries[K];
    if (E.Kind) continue;
    E.Kind = Kind;
    E.Object = Object;
    T->Hint = K + 1;
    // The generation goes above the slot number plus one: slot 0 in generation 1 gives 0x10001. No
    // valid handle is 0, which stands for failure.
    return (ULONG(E.Generation) << 16) | (K + 1);
  }
  return 0;
}

namespace {

KernelHandleEntry* EntryOf(KernelHandleTable* T, ULONG Handle) {
  if (!T) return nullptr;
  const ULONG Index = (Handle & 0xFFFF);
  if (Index == 0 || Index > T->Capacity) return nullptr;
  KernelHandleEntry& E = T->Entries[Index - 1];
  // A free slot or an older generation gives null, so stale handles are recognised.
  return E.Kind && E.Generation == USHORT(Handle >> 16) ? &E : nullptr;
}

}  // namespace

void KernelHandleClose(KernelHandleTable* T, ULONG Handle) {
  // Closing 0, or the same handle twice, does nothing.
  if (KernelHandleEntry* E = EntryOf(T, Handle)) {
    E->Kind = 0;
    E->Object = nullptr;
    // A closed handle never names a live object again (the count skips 0).
    E->Generation = USHORT(E->Generation == 0xFFFF ? 1 : E->Generation + 1);
  }
}

void* KernelHandleLookup(KernelHandleTable* T, ULONG Handle, UCHAR Kind) {
  KernelHandleEntry* E = EntryOf(T, Handle);
  // A live handle of another kind also gives null, so the caller's cast matches the object.
  return E && E->Kind == Kind ? E->Object : nullptr;
}

// --- numbers and text -----------------------------------------------------------------------------------

int32_t KernelClamp(int32_t V, int32_t Low, int32_t High) { return V < Low ? Low : V > High ? High : V; }
int32_t KernelMin(int32_t A, int32_t B) { return A < B ? A : B; }
int32_t KernelMax(int32_t A, int32_t B) { return A > B ? A : B; }

int32_t KernelMulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0) return 0;
  // The product is formed in 64 bits and cannot overflow there; the division truncates toward
  // zero, so -7 * 1 / 2 gives -3.
  return int32_t(int64_t(A) * int64_t(B) / int64_t(C));
}

// Shifts as unsigned, which is defined for negative values too: -1 becomes -32768.
int64_t KernelShiftQ15(int64_t V) { return int64_t(uint64_t(V) << 15); }

long double KernelPower(long double X, long double Y) { return std::pow(X, Y); }

int32_t KernelDecibelGain(int32_t V, int32_t Unity) {
  // V is in hundredths of a decibel. With Unity 32768, V = -600 divides by 10 to the 0.3, about
  // 1.995, and gives 16423; V = 0 gives Unity.
  const long double G = Unity / KernelPower(10.0L, V * 0.01L * -0.05L);
  return int32_t(std::nearbyint(G));
}

void KernelPanSplit(int32_t Unity, int32_t Gain, int32_t Pan, int32_t& Left, int32_t& Right) {
  if (Unity == 0) {
    Left = Right = Gain;
    return;
  }
  // The side panned towards keeps the full gain and the other falls in proportion: Unity 100, Gain
  // 80 and Pan -25 give left 80 and right 60. Pan must stay within plus or minus Unity, or the
  // reduced side changes sign.
  if (Pan <= 0) {
    Left = Gain;
    Right = int32_t(int64_t(Unity + Pan) * Gain / Unity);
  } else {
    Left = int32_t(int64_t(Unity - Pan) * Gain / Unity);
    Right = Gain;
  }
}

void KernelWaveFormatInit(WAVEFORMATEX* F, WORD Bits, WORD Channels, DWORD Rate) {
  F->wFormatTag = WAVE_FORMAT_PCM;
  F->nChannels = Channels;
  F->nSamplesPerSec = Rate;
  F->nBlockAlign = WORD(Channels * Bits / 8);
  // Needs the block alignment set just before: 16-bit stereo has 4 bytes a frame, so 44100 Hz
  // gives 176400.
  F->nAvgBytesPerSec = Rate * F->nBlockAlign;
  F->wBitsPerSample = Bits;
  F->cbSize = 0;
}

void KernelFill(void* Address, size_t Count, uint8_t Byte) {
  if (Address && Count) std::memset(Address, Byte, Count);
}

size_t KernelWideLength(const WCHAR* Wide) {
  size_t N = 0;
  while (Wide && Wide[N]) ++N;
  return N;
}

void KernelWidenAppend(WCHAR* Wide, size_t Capacity, const char* Text) {
  if (!Wide || Capacity == 0) return;
  size_t N = KernelWideLength(Wide);
  // The cast through uint8_t keeps bytes from 0x80 upwards from being sign-extended. Text that
  // does not fit is cut, with one place kept for the terminator.
  for (; Text && *Text && N + 1 < Capacity; ++Text) Wide[N++] = WCHAR(uint8_t(*Text));
  Wide[N < Capacity ? N : Capacity - 1] = 0;
}

void KernelWideCopy(WCHAR* To, size_t Capacity, const WCHAR* From) {
  if (!To || Capacity == 0) return;
  size_t N = 0;
  for (; From && From[N] && N + 1 < Capacity; ++N) To[N] = From[N];
  To[N] = 0;
}

void KernelNarrowCopy(char* To, size_t Capacity, const WCHAR* From, size_t Count) {
  if (!To || Capacity == 0) return;
  size_t N = 0;
  for (size_t K = 0; From && K < Count && From[K]; ++K) {
    uint32_t C = From[K];
    // Joins a surrogate pair into one code point: D83D and DE00 give 0x1F600. A lone surrogate is
    // encoded by itself in three bytes.
    if (C >= 0xD800 && C < 0xDC00 && K + 1 < Count && From[K + 1] >= 0xDC00 && From[K + 1] < 0xE000)
      C = 0x10000 + ((C - 0xD800) << 10) + (From[++K] - 0xDC00);
    char B[4];
    size_t L;
    if (C < 0x80) {
      B[0] = char(C);
      L = 1;
    } else if (C < 0x800) {
      B[0] = char(0xC0 | C >> 6);
      B[1] = char(0x80 | (C & 0x3F));
      L = 2;
    } else if (C < 0x10000) {
      B[0] = char(0xE0 | C >> 12);
      B[1] = char(0x80 | (C >> 6 & 0x3F));
      B[2] = char(0x80 | (C & 0x3F));
      L = 3;
    } else {
      B[0] = char(0xF0 | C >> 18);
      B[1] = char(0x80 | (C >> 12 & 0x3F));
      B[2] = char(0x80 | (C >> 6 & 0x3F));
      B[3] = char(0x80 | (C & 0x3F));
      L = 4;
    }
    // Stops before a character that would not fit whole with the terminator, so no UTF-8 sequence
    // is split.
    if (N + L + 1 > Capacity) break;
    for (size_t I = 0; I < L; ++I) To[N++] = B[I];
  }
  To[N] = 0;
}

KernelObjectName::KernelObjectName(const WCHAR* Path) {
  // Name points into the caller's path and Attributes points to Name, so the path must outlive
  // this object and the object must not be copied.
  RtlInitUnicodeString(&Name, Path);
  InitializeObjectAttributes(&Attributes, &Name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
}

KernelObjectName::KernelObjectName(const UNICODE_STRING* Path) {
  Name = Path ? *Path : UNICODE_STRING{};
  InitializeObjectAttributes(&Attributes, &Name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
}

bool KernelQueryValue(HANDLE Key, const char* Name, ULONG Want, ULONG& Type, uint8_t* Data, ULONG& Length) {
  WCHAR Wide[64] = {};
  KernelWidenAppend(Wide, 64, Name);
  UNICODE_STRING U;
  RtlInitUnicodeString(&U, Wide);
  uint8_t Info[KeyValueFullInformationHeader + 2 * 64 + 512];
  ULONG Result = 0;
  const ULONG Size = KeyValueFullInformationHeader + U.Length + Want;
  if (Size > sizeof(Info)) return false;
  // A value longer than Want does not fit the size passed, and the overflow status counts as
  // failure.
  if (!NT_SUCCESS(ZwQueryValueKey(Key, &U, KeyValueFullInformation, Info, Size, &Result))) return false;
  ULONG Words[5];
  std::memcpy(Words, Info, sizeof(Words));
  // The words of the full-information header: 1 is the type, 2 the data's offset and 3 its length.
  Type = Words[1];
  Length = Words[3];
  // Checks that the data lies within the size requested before it is copied.
  if (Words[2] + KernelMin(int32_t(Words[3]), int32_t(Want)) > Size) return false;
  std::memcpy(Data, Info + Words[2], size_t(KernelMin(int32_t(Length), int32_t(Want))));
  return true;
}

void KernelSetValue(HANDLE Key, const char* Name, ULONG Type, const void* Data, ULONG Bytes) {
  WCHAR Wide[64] = {};
  KernelWidenAppend(Wide, 64, Name);
  UNICODE_STRING U;
  RtlInitUnicodeString(&U, Wide);
  ZwSetValueKey(Key, &U, 0, Type, const_cast<void*>(Data), Bytes);
}

// Value is written only for a proper REG_DWORD, so a caller's default survives a missing or
// mistyped entry.
bool KernelQueryDword(HANDLE Key, const char* Name, ULONG& Value) {
  ULONG Type = 0, Length = 0, V = 0;
  if (!KernelQueryValue(Key, Name, 4, Type, reinterpret_cast<uint8_t*>(&V), Length) || Type != REG_DWORD || Length < 4)
    return false;
  Value = V;
  return true;
}

bool KernelQueryText(HANDLE Key, const char* Name, char* Text, size_t Capacity) {
  WCHAR Wide[256] = {};
  ULONG Type = 0, Length = 0;
  // Two bytes fewer than the zeroed buffer are read, so text stored without a terminator still
  // ends.
  if (!KernelQueryValue(Key, Name, sizeof(Wide) - 2, Type, reinterpret_cast<uint8_t*>(Wide), Length) || Type != REG_SZ)
    return false;
  KernelNarrowCopy(Text, Capacity, Wide, KernelMin(int32_t(Length), int32_t(sizeof(Wide) - 2)) / 2);
  return true;
}
