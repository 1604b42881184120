// The kernel emulation's basic services: guarded access to caller memory, counted strings,
// pool memory counted per tag, memory descriptors, kernel events and fast mutexes, the
// performance counter, the timer resolution and the cookies (the interrupt level and its
// verifier are in base/KernelLevel.h).
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/Clock.h"
#include "ntkernel/NtPrivate.h"
#include "ntkernel/Wdm.h"
#include "rtl/Text.h"
#include "win/Sync.h"
#include "win/Threads.h"

using namespace mmkernel;

namespace mmkernel {

// The level found on entry is kept in FOld and restored by the destructor, so leaving by return or
// by an exception lowers it too. Nested scopes unwind in reverse order, each to the level it
// found.
TIrqlScope::TIrqlScope(KIRQL Level) { KeRaiseIrql(Level, &FOld); }
TIrqlScope::~TIrqlScope() { KeLowerIrql(FOld); }

}  // namespace mmkernel

// --- guarded access ---------------------------------------------------------------------------

TNtStatusError::~TNtStatusError() = default;

// The status travels as a C++ exception, so control does not come back to the caller: code after a
// failed probe is not reached, and locals on the way out are destroyed.
void ExRaiseStatus(NTSTATUS Status) { throw TNtStatusError(Status); }

namespace {

// Whether every page of the range is mapped with the access asked for. The system answers
// through its own access to this process's memory (process_vm_readv and process_vm_writev),
// so an unmapped page fails the call instead of faulting here. A write check writes back the
// byte it has just read, on each page.
bool RangeAccessible(uintptr_t Address, size_t Length, bool Write) {
  if (Length == 0) return true;
  // A range that wraps past the top of the address space is refused here; otherwise End would lie
  // below At and the loop would check nothing.
  if (Address + Length < Address) return false;
  const uintptr_t Page = uintptr_t(sysconf(_SC_PAGESIZE));
  const pid_t Self = getpid();
  uintptr_t At = Address;
  const uintptr_t End = Address + Length;
  while (At < End) {
    unsigned char Byte = 0;
    iovec Local{&Byte, 1};
    iovec Remote{reinterpret_cast<void*>(At), 1};
    if (process_vm_readv(Self, &Local, 1, &Remote, 1, 0) != 1) return false;
    if (Write && process_vm_writev(Self, &Local, 1, &Remote, 1, 0) != 1) return false;
    // Steps to the start of the next page, so each page is touched once. With 4096-byte pages,
    // address 0x1FF0 and length 0x20, the loop checks 0x1FF0 and 0x2000, then stops because 0x3000
    // is past the end 0x2010.
    const uintptr_t Next = (At / Page + 1) * Page;
    if (Next >= End) break;
    At = Next;
  }
  // The last byte, which may lie on the page after the one checked last.
  if (End - 1 != At) {
    unsigned char Byte = 0;
    iovec Local{&Byte, 1};
    iovec Remote{reinterpret_cast<void*>(End - 1), 1};
    if (process_vm_readv(Self, &Local, 1, &Remote, 1, 0) != 1) return false;
    if (Write && process_vm_writev(Self, &Local, 1, &Remote, 1, 0) != 1) return false;
  }
  return true;
}

// An empty range passes before the null and alignment tests, whatever its address. Alignment 0 or
// 1 means no alignment rule, and testing for that first keeps the remainder from dividing by zero.
// Address 0x1002 with alignment 4 leaves 2 and raises.
void Probe(const volatile void* Address, size_t Length, ULONG Alignment, bool Write) {
  if (Length == 0) return;
  const uintptr_t A = reinterpret_cast<uintptr_t>(Address);
  if (A == 0 || (Alignment > 1 && A % Alignment != 0) || !RangeAccessible(A, Length, Write))
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}

}  // namespace

void ProbeForRead(const volatile void* Address, size_t Length, ULONG Alignment) {
  Probe(Address, Length, Alignment, false);
}

void ProbeForWrite(volatile void* Address, size_t Length, ULONG Alignment) { Probe(Address, Length, Alignment, true); }

// --- counted strings --------------------------------------------------------------------------

void RtlInitUnicodeString(UNICODE_STRING* Destination, PCWSTR Source) {
  if (!Destination) return;
  size_t N = 0;
  if (Source)
    while (Source[N]) ++N;
  // The lengths are 16-bit byte counts: 32766 units give Length 65532 and MaximumLength 65534,
  // which both fit. Without the cap, 32768 units would wrap Length to 0.
  N = std::min<size_t>(N, 32766);
  // The string is borrowed, not copied, so Source must outlive Destination. For "abc" Length
  // becomes 6 and MaximumLength 8, the terminator counted only in the second.
  Destination->Buffer = const_cast<PWSTR>(Source);
  Destination->Length = USHORT(N * 2);
  Destination->MaximumLength = Source ? USHORT(N * 2 + 2) : 0;
}

namespace {

// The case folding of counted names: the Latin letters, as the registry folds them.
char16_t FoldWide(char16_t C) {
  if (C >= u'a' && C <= u'z') return char16_t(C - 32);
  // In this range the capital lies 32 below, so 0xE9 becomes 0xC9. 0xF7 is the division sign and
  // has no case; 0xFF is left out because 32 below it lies 0xDF, a different letter.
  if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return char16_t(C - 32);
  return C;
}

}  // namespace

// A null argument is never equal, not even to another null. Lengths are compared first, so one
// index serves both buffers and two empty strings are equal without a buffer being read.
BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* A, const UNICODE_STRING* B, BOOLEAN CaseInsensitive) {
  if (!A || !B || A->Length != B->Length) return FALSE;
  for (size_t I = 0; I < A->Length / 2u; ++I) {
    char16_t X = A->Buffer[I], Y = B->Buffer[I];
    if (CaseInsensitive) X = FoldWide(X), Y = FoldWide(Y);
    if (X != Y) return FALSE;
  }
  return TRUE;
}

// Turns UTF-16 into UTF-8. Length counts bytes, hence the halving, and no terminator is needed. A
// surrogate without its partner is not dropped: it goes through the three-byte branch as it
// stands.
std::string NtkNarrow(const UNICODE_STRING* S) {
  if (!S || !S->Buffer) return std::string();
  std::u16string W(S->Buffer, S->Length / 2u);
  std::string Out;
  for (size_t I = 0; I < W.size(); ++I) {
    uint32_t C = W[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < W.size() && W[I + 1] >= 0xDC00 && W[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (W[I + 1] - 0xDC00);
      ++I;
    }
    if (C < 0x80) {
      Out += char(C);
    } else if (C < 0x800) {
      Out += char(0xC0 | (C >> 6));
      Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      Out += char(0xE0 | (C >> 12));
      Out += char(0x80 | ((C >> 6) & 0x3F));
      Out += char(0x80 | (C & 0x3F));
    } else {
      Out += char(0xF0 | (C >> 18));
      Out += char(0x80 | ((C >> 12) & 0x3F));
      Out += char(0x80 | ((C >> 6) & 0x3F));
      Out += char(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

std::u16string NtkWiden(const std::string& S) {
  std::u16string Out;
  for (size_t I = 0; I < S.size();) {
    const unsigned char B = static_cast<unsigned char>(S[I]);
    uint32_t C = B;
    size_t N = 1;
    // Each branch checks that its last byte lies inside the string before reading it. The 0x3F
    // masks drop the continuation marker, and also the sign bits where char is signed.
    if (B >= 0xF0 && I + 3 < S.size()) {
      C = ((B & 0x07u) << 18) | ((S[I + 1] & 0x3Fu) << 12) | ((S[I + 2] & 0x3Fu) << 6) | (S[I + 3] & 0x3Fu);
      N = 4;
    } else if (B >= 0xE0 && I + 2 < S.size()) {
      C = ((B & 0x0Fu) << 12) | ((S[I + 1] & 0x3Fu) << 6) | (S[I + 2] & 0x3Fu);
      N = 3;
    } else if (B >= 0xC0 && I + 1 < S.size()) {
      C = ((B & 0x1Fu) << 6) | (S[I + 1] & 0x3Fu);
      N = 2;
    }
    if (C >= 0x10000) {
      // The reverse of the joining in NtkNarrow: 0x1F600 leaves 0xF600, whose upper part 0x3D
      // gives 0xD83D and whose low ten bits 0x200 give 0xDE00.
      C -= 0x10000;
      Out += char16_t(0xD800 + (C >> 10));
      Out += char16_t(0xDC00 + (C & 0x3FF));
    } else {
      Out += char16_t(C);
    }
    I += N;
  }
  return Out;
}

// --- pool memory --------------------------------------------------------------------------------

namespace {

// Stands directly before the memory handed out. The fields take 24 bytes and the alignment rounds
// the size up to 32, so the caller's block keeps the 16-byte alignment of the allocation.
struct alignas(16) TPoolHeader {
  uint64_t Magic;
  uint64_t Size;
  uint32_t Tag;
  uint32_t Type;
};
constexpr uint64_t PoolMagic = 0x4C4F4F504B54574EULL;
constexpr uint64_t PoolFreed = 0x444545524650574EULL;

struct TPool {
  // Guards both the counts per tag and the failure switch.
  std::mutex Lock;
  std::unordered_map<uint32_t, int64_t> Live;
  int64_t FailAfter = 0;  // 0: no failures; else allocations left before they fail (1: the next)
};

TPool& Pool() {
  // Never deleted, so the counts stay usable while static objects are being destroyed at exit.
  static TPool* P = new TPool;
  return *P;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, size_t NumberOfBytes, ULONG Tag) {
  MM_VERIFY_PASSIVE("ExAllocatePoolWithTag");
  TPool& P = Pool();
  {
    std::lock_guard<std::mutex> Guard(P.Lock);
    // With FailAfter 3, two calls bring it to 2 and 1 and go on; the third reaches 0 and fails.
    // Putting it back to 1 makes each later call fail the same way. The countdown runs before the
    // size test, so a request refused for its size uses up a step too.
    if (P.FailAfter > 0 && --P.FailAfter == 0) {
      P.FailAfter = 1;  // fails from here on until the switch is ended
      return nullptr;
    }
  }
  // The limit also keeps the addition of the header size below from overflowing.
  if (NumberOfBytes > (size_t(1) << 40)) return nullptr;
  void* Block = std::malloc(sizeof(TPoolHeader) + std::max<size_t>(NumberOfBytes, 1));
  if (!Block) return nullptr;
  auto* H = static_cast<TPoolHeader*>(Block);
  H->Magic = PoolMagic;
  H->Size = NumberOfBytes;
  H->Tag = Tag;
  H->Type = uint32_t(PoolType);
  {
    // Counted only once the block exists, so failed requests leave the tag's count unchanged. The
    // lock is not held during malloc.
    std::lock_guard<std::mutex> Guard(P.Lock);
    ++P.Live[Tag];
  }
  return H + 1;
}

void ExFreePool(PVOID Block) {
  if (!Block) return;
  auto* H = static_cast<TPoolHeader*>(Block) - 1;
  if (H->Magic != PoolMagic) {
    // Not pool memory, or freed twice: the kernel would stop the machine; here it is kept.
    mmkernel::NtkReport("ExFreePool of a block that is not pool memory");
    return;
  }
  H->Magic = PoolFreed;
  {
    TPool& P = Pool();
    std::lock_guard<std::mutex> Guard(P.Lock);
    // The tag comes from the header, so the count goes down under the tag used at allocation. It
    // has to be read before the block is freed.
    --P.Live[H->Tag];
  }
  std::free(H);
}

// The tag passed in is ignored; ExFreePool counts by the one in the header.
void ExFreePoolWithTag(PVOID P, ULONG) { ExFreePool(P); }

int64_t NtkPoolAllocations(ULONG Tag) {
  TPool& P = Pool();
  std::lock_guard<std::mutex> Guard(P.Lock);
  auto It = P.Live.find(Tag);
  return It == P.Live.end() ? 0 : It->second;
}

void NtkFailPoolAllocations(int64_t AfterCount) {
  TPool& P = Pool();
  std::lock_guard<std::mutex> Guard(P.Lock);
  // Zero or a negative count ends the failures; 1 makes the very next allocation fail.
  P.FailAfter = AfterCount <= 0 ? 0 : AfterCount;
}

// --- memory descriptors ---------------------------------------------------------------------------

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN, BOOLEAN, IRP*) {
  // The descriptor is itself pool memory: it needs passive level, counts under its own tag and can
  // fail through NtkFailPoolAllocations. The range is not checked until MmProbeAndLockPages.
  auto* M = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), PoolTag("Mdl ")));
  if (!M) return nullptr;
  M->Next = nullptr;
  M->StartVa = VirtualAddress;
  M->ByteCount = Length;
  M->MdlFlags = 0;
  M->MappedSystemVa = nullptr;
  return M;
}

void MmProbeAndLockPages(PMDL Mdl, KPROCESSOR_MODE, LOCK_OPERATION Operation) {
  if (!Mdl) ExRaiseStatus(STATUS_INVALID_PARAMETER);
  const uintptr_t A = reinterpret_cast<uintptr_t>(Mdl->StartVa);
  // Failure is raised, not returned, and leaves the flags as they were. Any operation other than
  // IoReadAccess needs the pages to be writable.
  if (A == 0 || !RangeAccessible(A, Mdl->ByteCount, Operation != IoReadAccess)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  Mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG) {
  // Null until the pages are locked. The mapping is the address itself, since driver and caller
  // share one address space here.
  if (!Mdl || !(Mdl->MdlFlags & MDL_PAGES_LOCKED)) return nullptr;
  Mdl->MappedSystemVa = Mdl->StartVa;
  Mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return Mdl->MappedSystemVa;
}

void MmUnlockPages(PMDL Mdl) {
  // The range stays in the descriptor, so it can be locked again.
  if (Mdl) Mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
}

// Frees the descriptor only, not the memory it describes.
void IoFreeMdl(PMDL Mdl) { ExFreePool(Mdl); }

// --- kernel events -----------------------------------------------------------------------------

namespace {

// The threads waiting for each event, so that setting it wakes them.
struct TEventWaiters {
  TKernelMutex Lock;
  std::unordered_multimap<const KEVENT*, TWaitSlot*> Map;
};

TEventWaiters& EventWaiters() {
  static TEventWaiters* W = new TEventWaiters;
  return *W;
}

// A notification event stays set for all who ask. A synchronization event is taken by an atomic
// change from 1 to 0, so of several threads asking at once just one gets true.
bool TryTake(KEVENT* E) {
  if (E->Type == NotificationEvent) return E->State.load() != 0;
  LONG One = 1;
  return E->State.compare_exchange_strong(One, 0);
}

class TEventHook : public TWaitHook {
 public:
  explicit TEventHook(KEVENT* E) : FEvent(E) {}
  // Asking has an effect: for a synchronization event, true means the signal has already been
  // consumed for this wait.
  bool Ready() override { return TryTake(FEvent); }

 private:
  KEVENT* FEvent;
};

int64_t DeadlineOf(const LARGE_INTEGER* Timeout) {
  if (!Timeout) return ClockInfinite;
  // The count is scaled by 100 to clock units: a QuadPart of -10000 gives a deadline 1,000,000
  // units from now. A null timeout has no deadline.
  const int64_t Units = Timeout->QuadPart < 0 ? -Timeout->QuadPart : Timeout->QuadPart;
  return ClockNow() + Units * 100;
}

}  // namespace

void KeInitializeEvent(KEVENT* Event, EVENT_TYPE Type, BOOLEAN State) {
  Event->Type = Type;
  Event->State.store(State ? 1 : 0);
}

LONG KeSetEvent(KEVENT* Event, KPRIORITY, BOOLEAN) {
  // The state is set before the waiters are looked up: a thread not yet in the map can still find
  // the signal in State, and one already there is woken below. All waiters of the event are woken,
  // and TryTake decides who gets a synchronization event.
  const LONG Old = Event->State.exchange(1);
  TEventWaiters& W = EventWaiters();
  TKernelGuard Guard(W.Lock);
  auto Range = W.Map.equal_range(Event);
  for (auto It = Range.first; It != Range.second; ++It) WakeSlot(*It->second);
  return Old;
}

LONG KeResetEvent(KEVENT* Event) { return Event->State.exchange(0); }
void KeClearEvent(KEVENT* Event) { Event->State.store(0); }
LONG KeReadStateEvent(KEVENT* Event) { return Event->State.load(); }

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, const LARGE_INTEGER* Timeout) {
  auto* E = static_cast<KEVENT*>(Object);
  if (!E) return STATUS_INVALID_PARAMETER;
  const bool Polling = Timeout && Timeout->QuadPart == 0;
  // A zero timeout only looks and never blocks, so it alone is allowed above passive level.
  if (!Polling) MM_VERIFY_PASSIVE("KeWaitForSingleObject");
  if (TryTake(E)) return STATUS_SUCCESS;
  if (Polling) return STATUS_TIMEOUT;
  const int64_t Deadline = DeadlineOf(Timeout);
  TWaitSlot* Slot = &CurrentThread().Slot;
  TEventWaiters& W = EventWaiters();
  decltype(W.Map)::iterator Entry;
  {
    TKernelGuard Guard(W.Lock);
    // Registered before blocking, so that KeSetEvent can find this thread's slot. A signal that
    // came after the TryTake above remains in State for the hook to take.
    Entry = W.Map.emplace(E, Slot);
  }
  TEventHook Hook(E);
  const DWORD R = WaitCore(0, nullptr, false, Deadline, &Hook);
  {
    TKernelGuard Guard(W.Lock);
    W.Map.erase(Entry);
  }
  return R == WAIT_OBJECT_0 ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, const LARGE_INTEGER* Interval) {
  // Only a zero interval is exempt from the level check; a null one sleeps without a deadline.
  if (!Interval || Interval->QuadPart != 0) MM_VERIFY_PASSIVE("KeDelayExecutionThread");
  SleepUntil(DeadlineOf(Interval));
  return STATUS_SUCCESS;
}

void ExInitializeFastMutex(FAST_MUTEX* Mutex) {
  // Count is 1 when free, 0 when held, and lower by one for each waiter.
  Mutex->Count.store(1);
  KeInitializeEvent(&Mutex->Event, SynchronizationEvent, FALSE);
}

void ExAcquireFastMutex(FAST_MUTEX* Mutex) {
  MM_VERIFY_PASSIVE("ExAcquireFastMutex");
  // The first taker moves Count from 1 to 0 and goes on; a second moves it to -1 and waits. The
  // owner must not acquire again, as it would wait for itself.
  if (Mutex->Count.fetch_sub(1) != 1) KeWaitForSingleObject(&Mutex->Event, Executive, KernelMode, FALSE, nullptr);
}

void ExReleaseFastMutex(FAST_MUTEX* Mutex) {
  // With one waiter the old value is -1, so the event is set and ownership passes to the waiter;
  // its own release finds 0 and signals nobody. A signal sent before the waiter reaches its wait
  // is kept by the event.
  if (Mutex->Count.fetch_add(1) != 0) KeSetEvent(&Mutex->Event, 0, FALSE);
}

// --- time ------------------------------------------------------------------------------------------

LARGE_INTEGER KeQueryPerformanceCounter(LARGE_INTEGER* Frequency) {
  LARGE_INTEGER Now;
  QueryPerformanceCounter(&Now);
  if (Frequency) Frequency->QuadPart = PerformanceFrequency;
  return Now;
}

namespace {

std::atomic<int32_t> ResolutionRequests{0};
std::atomic<ULONG> ResolutionAsked{156250};

}  // namespace

ULONG ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution) {
  if (SetResolution) {
    ResolutionRequests.fetch_add(1);
    // The latest request wins, not the finest: after 10000 and then 5000, one release still
    // answers 5000 and the second answers 156250. A release with no request open changes nothing.
    ResolutionAsked.store(DesiredTime);
  } else if (ResolutionRequests.load() > 0) {
    ResolutionRequests.fetch_sub(1);
  }
  return ResolutionRequests.load() > 0 ? ResolutionAsked.load() : 156250;
}

int32_t NtkTimerResolutionRequests() { return ResolutionRequests.load(); }
// Keeps the last value asked for even after every request is released.
ULONG NtkTimerResolutionAsked() { return ResolutionAsked.load(); }

NTSTATUS KeSaveFloatingPointState(KFLOATING_SAVE*) { return STATUS_SUCCESS; }
NTSTATUS KeRestoreFloatingPointState(KFLOATING_SAVE*) { return STATUS_SUCCESS; }

// --- cookies -------------------------------------------------------------------------------------------

namespace {

struct TCookies {
  std::mutex Lock;
  // Target is a bare pointer that the table does not own, so a cookie must be withdrawn before its
  // target goes away.
  std::map<ULONG, std::pair<NTK_COOKIE_KIND, const void*>> Live;
  ULONG Next = 0x5A3C1001;
};

TCookies& Cookies() {
  static TCookies* C = new TCookies;
  return *C;
}

}  // namespace

ULONG NtkPublishCookie(NTK_COOKIE_KIND Kind, const void* Target) {
  TCookies& C = Cookies();
  std::lock_guard<std::mutex> Guard(C.Lock);
  ULONG Cookie = C.Next++;
  // Never 0, never one in use (after 2^32 cookies the values come round).
  while (Cookie == 0 || C.Live.count(Cookie)) Cookie = C.Next++;
  C.Live[Cookie] = {Kind, Target};
  return Cookie;
}

void NtkWithdrawCookie(ULONG Cookie) {
  TCookies& C = Cookies();
  std::lock_guard<std::mutex> Guard(C.Lock);
  C.Live.erase(Cookie);
}

// A cookie of another kind gives null just like an unknown one, so a caller cannot mistake one
// type of target for another.
const void* NtkResolveCookie(ULONG Cookie, NTK_COOKIE_KIND Kind) {
  TCookies& C = Cookies();
  std::lock_guard<std::mutex> Guard(C.Lock);
  auto It = C.Live.find(Cookie);
  return It != C.Live.end() && It->second.first == Kind ? It->second.second : nullptr;
}
