/*
 * Puts a proxy between a card driver's GSIF interface and two clients, so that both can use one
 * card. A registry callback follows the card's interface keys as they are opened and catches the
 * values that publish the driver's entry point. On linking, the registry gets the proxy's cookies
 * instead, which lead a client to GetInterfaceReplacement; that asks the card and hands out the
 * proxy. Calls then pass through ProxyCall to the card, and its callbacks return through the
 * fan-out functions. Watch's lock guards the registry side; the fan-out path takes no lock and
 * relies on the proxy's atomics.
 */
#include "GsifProxy.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "KernelHelpers.h"
#include "ntkernel/Gsif.h"

namespace {

constexpr size_t NameChars = 1024;  // 2048-byte buffers; longer names are not recognised
constexpr const char* ClassRootName = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses";
constexpr const char* ClassName = "{1a1dd540-0bd5-11d5-9a47-00e029095c67}";

// One client's registration. A client with a null Context is never called, even when its functions
// are set; Open gates the block callback only.
struct TClientCallbacks {
  std::atomic<TGsifNotify> Notify{nullptr};
  std::atomic<TGsifBlock> Block{nullptr};
  std::atomic<PVOID> Context{nullptr};
  std::atomic<LONG> Open{0};
};

struct GsifProxy {
  // Must stay the first member: ProxyOf casts the interface pointer straight to the proxy.
  IGsif Outer;  // the interface handed to the clients
  KernelObject Inner;
  // While 0, both fan-out functions turn the card's callbacks away before they look at a client.
  std::atomic<LONG> Linked;
  WCHAR InstanceName[256];
  WCHAR ReferenceName[256];
  ULONG CapturedCallback;  // the card driver's own values (cookies)
  ULONG CapturedExtension;
  // Null until GetInterfaceReplacement has succeeded once; calls before that fail with
  // STATUS_INVALID_PARAMETER.
  std::atomic<IGsif*> Card;
  // Keeps the fan-out from being registered with the card twice. Every write of "Linked" clears
  // it, so the next SetCallbacks registers again.
  std::atomic<LONG> CallbacksRegistered;
  TClientCallbacks A;  // the usual host: base slots 3 and 4
  TClientCallbacks B;  // this driver: extended slots 5 and 6
  // The number of fan-outs now running. ProxySetCallbacks and the unhooking wait for 0 before they
  // go on.
  std::atomic<LONG> InFanOut;
  ULONG Cookie;  // published as "DeviceExtension"
};

struct TWatch {
  FAST_MUTEX Lock;
  // The last recognised handle of each key level, null when none is open. A level is matched by
  // its parent's handle, so a key opened by its full path below the class root is not seen.
  HANDLE ClassRoot, Class, Instance, Reference, Control, Parameters;
  WCHAR* InstanceName;
  WCHAR* ReferenceName;
  // The path buffer of OpenParameters. There is only one, so that function needs the lock held.
  WCHAR* Scratch;
  KernelList* Proxies;  // GsifProxy*
  LARGE_INTEGER Cookie;
  ULONG ReplacementCookie;
};

TWatch* Watch = nullptr;

GsifProxy* ProxyOf(IGsif* I) { return reinterpret_cast<GsifProxy*>(I); }
GsifProxy* ProxyOfInner(KernelObject* O) {
  // Inner lies inside the proxy, so its offset is taken off to get back to the start.
  return reinterpret_cast<GsifProxy*>(reinterpret_cast<uint8_t*>(O) - offsetof(GsifProxy, Inner));
}

// --- text ---------------------------------------------------------------------------------------------

WCHAR Fold(WCHAR C) { return C >= u'a' && C <= u'z' ? WCHAR(C - 32) : C; }

bool EqualNoCase(const UNICODE_STRING* S, const char* Text) {
  const size_t N = std::strlen(Text);
  // Length counts bytes, so "Linked" matches only a name with Length 12 or 13.
  if (!S || !S->Buffer || S->Length / 2u != N) return false;
  for (size_t K = 0; K < N; ++K)
    if (Fold(S->Buffer[K]) != Fold(WCHAR(uint8_t(Text[K])))) return false;
  return true;
}

bool ContainsNoCase(const UNICODE_STRING* S, const char* Text) {
  const size_t N = std::strlen(Text), L = S->Length / 2u;
  // Written as a sum because L - N would wrap round for a name shorter than the text; here the
  // loop just does not run.
  for (size_t At = 0; At + N <= L; ++At) {
    size_t K = 0;
    while (K < N && Fold(S->Buffer[At + K]) == Fold(WCHAR(uint8_t(Text[K])))) ++K;
    if (K == N) return true;
  }
  return false;
}

void CopyName(WCHAR* To, size_t Capacity, const UNICODE_STRING* S) {
  // Cuts the name to leave room for the terminator: with a capacity of 1024, at most 1023
  // characters are copied.
  const size_t N = std::min<size_t>(S->Length / 2u, Capacity - 1);
  std::memcpy(To, S->Buffer, N * 2);
  To[N] = 0;
}

bool SameName(const WCHAR* A, const WCHAR* B) {
  for (;; ++A, ++B) {
    if (Fold(*A) != Fold(*B)) return false;
    if (!*A) return true;
  }
}

// --- the proxy ------------------------------------------------------------------------------------------

void ProxyDestroy(KernelObject* This, ULONG Flags) {
  GsifProxy* P = ProxyOfInner(This);
  // The cookie goes before the memory it stands for, so that it never resolves to a freed proxy.
  NtkWithdrawCookie(P->Cookie);
  if (Flags & 1) ExFreePool(P);
}

NTSTATUS ProxyInnerQI(KernelObject* This, const GUID* Iid, void** Out) {
  if (!Out) return STATUS_INVALID_PARAMETER;
  *Out = nullptr;
  // The three accepted identifiers all yield the same outer interface, with a reference added for
  // the caller. For others the output stays null.
  if (!Iid || !(*Iid == IID_IUnknown || *Iid == IID_GSIF_EXTENDED || *Iid == IID_GSIF_SHARED))
    return STATUS_INVALID_PARAMETER;
  GsifProxy* P = ProxyOfInner(This);
  KernelObjectAddRef(This);
  *Out = &P->Outer;
  return STATUS_SUCCESS;
}

const KernelObjectTable InnerTable = {&ProxyInnerQI, &KernelObjectAddRef, &KernelObjectRelease, &ProxyDestroy};

NTSTATUS OuterQI(IGsif* This, const GUID* Iid, IGsif** Out) {
  // The outer interface has no count of its own: these three forward to Inner, so all holders
  // share one reference count.
  return ProxyOf(This)->Inner.Table->QueryInterface(&ProxyOf(This)->Inner, Iid, reinterpret_cast<void**>(Out));
}
ULONG OuterAddRef(IGsif* This) { return ProxyOf(This)->Inner.Table->AddRef(&ProxyOf(This)->Inner); }
ULONG OuterRelease(IGsif* This) { return ProxyOf(This)->Inner.Table->Release(&ProxyOf(This)->Inner); }

ULONG ProxyCall(GsifProxy* P, TClientCallbacks& Client, ULONG Code, LONG Key, PVOID Buffer) {
  IGsif* Card = P->Card.load();
  if (!Card) return ULONG(STATUS_INVALID_PARAMETER);
  const ULONG R = Card->Table->Call(Card, Code, Key, Buffer);
  // A card error goes back unchanged and leaves Open as it was; only an open or close that the
  // card accepted changes it.
  if (R != 0) return R;
  if (Code == GSIF_OP_OPEN) Client.Open = 1;
  if (Code == GSIF_OP_CLOSE) Client.Open = 0;
  return 0;
}

ULONG FanOutNotify(ULONG Code, ULONG Argument, PVOID Data, PVOID Context);
ULONG FanOutBlock(ULONG Position, PVOID Context);

NTSTATUS ProxySetCallbacks(GsifProxy* P, TClientCallbacks& Client, TGsifNotify Notify, TGsifBlock Block,
                           PVOID Context) {
  // Taken out first, and no fan-out still holds the old ones when the new go in.
  Client.Notify = nullptr;
  Client.Block = nullptr;
  while (P->InFanOut.load() != 0) std::this_thread::yield();
  // Context goes in before the functions. The fan-out reads in the opposite order, so whoever sees
  // a new function also sees its context.
  Client.Context = Context;
  Client.Notify = Notify;
  Client.Block = Block;
  IGsif* Card = P->Card.load();
  if (!Card) return STATUS_INVALID_PARAMETER;
  if (P->CallbacksRegistered.load()) return STATUS_SUCCESS;
  // The card knows one registration only, the fan-out with the proxy as context. The second client
  // to arrive returns above, its pointers already in place.
  const NTSTATUS S = Card->Table->SetCallbacks(Card, &FanOutNotify, &FanOutBlock, P);
  P->CallbacksRegistered = 1;
  return S;
}

ULONG CallA(IGsif* This, ULONG Code, LONG Key, PVOID Buffer) {
  return ProxyCall(ProxyOf(This), ProxyOf(This)->A, Code, Key, Buffer);
}
ULONG CallB(IGsif* This, ULONG Code, LONG Key, PVOID Buffer) {
  return ProxyCall(ProxyOf(This), ProxyOf(This)->B, Code, Key, Buffer);
}
NTSTATUS SetCallbacksA(IGsif* This, TGsifNotify N, TGsifBlock B, PVOID C) {
  return ProxySetCallbacks(ProxyOf(This), ProxyOf(This)->A, N, B, C);
}
NTSTATUS SetCallbacksB(IGsif* This, TGsifNotify N, TGsifBlock B, PVOID C) {
  return ProxySetCallbacks(ProxyOf(This), ProxyOf(This)->B, N, B, C);
}

// The slot used is all that tells the clients apart: indexes 3 and 4 work on A, 5 and 6 on B. The
// order must match TGsifTable.
const TGsifTable OuterTable = {&OuterQI, &OuterAddRef, &OuterRelease, &CallA, &SetCallbacksA, &CallB, &SetCallbacksB};

ULONG FanOutNotify(ULONG Code, ULONG Argument, PVOID Data, PVOID Context) {
  auto* P = static_cast<GsifProxy*>(Context);
  if (!P || !P->Linked.load()) return ULONG(STATUS_INVALID_PARAMETER);
  // Counted before the pointers are read. ProxySetCallbacks clears them before it reads the count,
  // so either it waits for this pass or this pass finds null.
  P->InFanOut.fetch_add(1);
  ULONG Result = ULONG(STATUS_INVALID_PARAMETER);
  for (TClientCallbacks* C : {&P->A, &P->B}) {
    const TGsifNotify N = C->Notify.load();
    PVOID X = C->Context.load();
    // The last client called decides the result: if A returns 0 and B returns 5, the card gets 5.
    // With no client to call it gets STATUS_INVALID_PARAMETER.
    if (N && X) Result = N(Code, Argument, Data, X);
  }
  P->InFanOut.fetch_sub(1);
  return Result;
}

ULONG FanOutBlock(ULONG Position, PVOID Context) {
  auto* P = static_cast<GsifProxy*>(Context);
  if (!P || !P->Linked.load()) return ULONG(STATUS_INVALID_PARAMETER);
  P->InFanOut.fetch_add(1);
  ULONG Result = ULONG(STATUS_INVALID_PARAMETER);
  for (TClientCallbacks* C : {&P->A, &P->B}) {
    const TGsifBlock B = C->Block.load();
    PVOID X = C->Context.load();
    // Unlike notifications, blocks reach a client only between its successful open and close.
    if (C->Open.load() && B && X) Result = B(Position, X);
  }
  P->InFanOut.fetch_sub(1);
  return Result;
}

// The card driver's GetInterfaceCallback through the proxy: the card's interface is kept, the
// caller gets the proxy.
NTSTATUS GetInterfaceReplacement(GsifInterfaceRecord* Record, PVOID Context) {
  // Context is the proxy itself, resolved from the cookie published as "DeviceExtension". That is
  // how one replacement function serves every card.
  auto* P = static_cast<GsifProxy*>(Context);
  if (!Record || !P || !P->CapturedCallback) return STATUS_INVALID_PARAMETER;
  const auto Get =
      reinterpret_cast<TGsifGetInterface>(const_cast<void*>(NtkResolveCookie(P->CapturedCallback, NtkCookieFunction)));
  if (!Get) return STATUS_INVALID_PARAMETER;
  // The card driver must see its own context here, not the proxy, so the captured cookie is
  // resolved for it.
  const NTSTATUS S = Get(Record, const_cast<void*>(NtkResolveCookie(P->CapturedExtension, NtkCookieContext)));
  if (S == 0) {
    P->Card = Record->Interface;
    Record->Interface = &P->Outer;
  }
  return S;
}

GsifProxy* FindProxy(const WCHAR* Instance) {
  // The list stores pointers, so each element is a GsifProxy**. Only the instance name is
  // compared; the reference name plays no part.
  for (auto** E = static_cast<GsifProxy**>(KernelListFirst(Watch->Proxies)); E;
       E = static_cast<GsifProxy**>(KernelListNext(Watch->Proxies, E)))
    if (SameName((*E)->InstanceName, Instance)) return *E;
  return nullptr;
}

// Raises when no memory can be had: the inspection ends and the write goes on.
GsifProxy* FindOrCreateProxy(const WCHAR* Instance) {
  if (GsifProxy* P = FindProxy(Instance)) return P;
  auto* P = static_cast<GsifProxy*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(GsifProxy), TagHWnp));
  if (!P) ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
  std::memset(static_cast<void*>(P), 0, sizeof(GsifProxy));
  new (P) GsifProxy();
  P->Outer.Table = &OuterTable;
  KernelObjectInit(&P->Inner, &InnerTable);
  size_t N = 0;
  for (; Instance[N] && N + 1 < 256; ++N) P->InstanceName[N] = Instance[N];
  P->InstanceName[N] = 0;
  // The slot is taken before the cookie is published, so the failure path has only the memory to
  // give back.
  auto** Slot = static_cast<GsifProxy**>(KernelListAllocate(Watch->Proxies));
  if (!Slot) {
    ExFreePool(P);
    ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
  }
  P->Cookie = NtkPublishCookie(NtkCookieContext, P);
  *Slot = P;
  KernelListAppend(Watch->Proxies, Slot);
  return P;
}

// --- the parameters key, through the system's own services ------------------------------------------

struct TUnobserved {
  // Brackets the driver's own registry calls. They run with Watch->Lock held, and a fast mutex
  // cannot be taken twice by one thread, so they must not come back into RegistryCallback.
  TUnobserved() { CmBeginUnobservedCalls(); }
  ~TUnobserved() { CmEndUnobservedCalls(); }
};

HANDLE OpenParameters(const WCHAR* Instance, const WCHAR* Reference) {
  // Builds class root\class\instance\reference\Device Parameters. Each append keeps one character
  // free for the terminator.
  WCHAR* Path = Watch->Scratch;
  Path[0] = 0;
  KernelWidenAppend(Path, NameChars, ClassRootName);
  KernelWidenAppend(Path, NameChars, "\\");
  KernelWidenAppend(Path, NameChars, ClassName);
  KernelWidenAppend(Path, NameChars, "\\");
  size_t N = KernelWideLength(Path);
  for (const WCHAR* Part : {Instance, Reference}) {
    for (size_t K = 0; Part[K] && N + 1 < NameChars; ++K) Path[N++] = Part[K];
    if (N + 1 < NameChars) Path[N++] = u'\\';
    Path[N] = 0;
  }
  KernelWidenAppend(Path, NameChars, "Device Parameters");
  KernelObjectName Name(Path);
  HANDLE Key = nullptr;
  TUnobserved Own;
  // ZwCreateKey opens the key if it exists and creates it if not. The caller closes the handle
  // with CloseKey; null means failure.
  return NT_SUCCESS(ZwCreateKey(&Key, KEY_ALL_ACCESS, &Name.Attributes, 0, nullptr, 0, nullptr)) ? Key : nullptr;
}

void WriteValue(HANDLE Key, const char* Name, ULONG Value) {
  TUnobserved Own;
  KernelSetValue(Key, Name, REG_DWORD, &Value, 4);
}

ULONG ReadValue(HANDLE Key, const char* Name) {
  ULONG V = 0;
  TUnobserved Own;
  // A missing value reads as 0, which the callers take as "nothing captured".
  return KernelQueryDword(Key, Name, V) ? V : 0;
}

void CloseKey(HANDLE Key) {
  if (!Key) return;
  TUnobserved Own;
  ZwClose(Key);
}

// --- recognising the keys --------------------------------------------------------------------------------

void Recognise(HANDLE Root, const UNICODE_STRING* Name, HANDLE Key) {
  TWatch& W = *Watch;
  // Longer names are dropped whole, so CopyName never has to cut one here.
  if (!Name || !Name->Buffer || Name->Length / 2u >= NameChars) return;
  // A level is replaced only while no deeper key is held. This keeps InstanceName and
  // ReferenceName true for the Control or Parameters key that a later write goes through.
  const bool BelowFree = !W.Control && !W.Parameters;
  // Must be tested first: a null root would otherwise equal a level that is still empty.
  if (!Root) {
    if (EqualNoCase(Name, ClassRootName) && !W.Class && !W.Instance && !W.Reference && BelowFree) W.ClassRoot = Key;
  } else if (Root == W.ClassRoot) {
    if (EqualNoCase(Name, ClassName) && !W.Instance && !W.Reference && BelowFree) W.Class = Key;
  } else if (Root == W.Class) {
    if (ContainsNoCase(Name, "##?#") && ContainsNoCase(Name, ClassName) && !W.Reference && BelowFree) {
      W.Instance = Key;
      CopyName(W.InstanceName, NameChars, Name);
    }
  } else if (Root == W.Instance) {
    if (Name->Length >= 2 && Name->Buffer[0] == u'#' && BelowFree) {
      W.Reference = Key;
      CopyName(W.ReferenceName, NameChars, Name);
    }
  } else if (Root == W.Reference) {
    // The first handle stays until it is closed; a second open of the same key is not followed.
    if (EqualNoCase(Name, "Control") && !W.Control) W.Control = Key;
    if (EqualNoCase(Name, "Device Parameters") && !W.Parameters) W.Parameters = Key;
  }
}

void Forget(HANDLE Key) {
  TWatch& W = *Watch;
  // Handle values can be reused for other keys, so a closed one must go from every level. The
  // copied names stay.
  for (HANDLE* Level : {&W.ClassRoot, &W.Class, &W.Instance, &W.Reference, &W.Control, &W.Parameters})
    if (*Level == Key) *Level = nullptr;
}

// True when the write is answered here (not passed to the registry).
bool FilterRegistryValueWrite(REG_SET_VALUE_KEY_INFORMATION* I) {
  TWatch& W = *Watch;
  // A null object is refused because it would equal an empty Parameters or Control level.
  if (I->Type != REG_DWORD || !I->Object) return false;
  const bool ToParameters = I->Object == W.Parameters, ToControl = I->Object == W.Control;
  if (!ToParameters && !ToControl) return false;
  if (I->DataSize < 4 || !I->Data) return false;
  // Raises on a bad address; RegistryCallback catches that and lets the write go on. The alignment
  // of 1 allows unaligned data, hence the memcpy.
  ProbeForRead(I->Data, 4, 1);
  ULONG Value;
  std::memcpy(&Value, I->Data, 4);
  if (ToParameters) {
    const bool Callback = EqualNoCase(I->ValueName, "GetInterfaceCallback");
    if (!Callback && !EqualNoCase(I->ValueName, "DeviceExtension")) return false;
    // Example: the card driver writes callback 0x1234 and extension 0x5678. Both are kept in the
    // proxy and the registry stays as it was; after "Linked" = 1 it holds the two replacement
    // cookies. A written 0 is answered too, but does not erase a captured value.
    if (Value != 0) {
      GsifProxy* P = FindOrCreateProxy(W.InstanceName);
      (Callback ? P->CapturedCallback : P->CapturedExtension) = Value;
    }
    return true;
  }
  if (!EqualNoCase(I->ValueName, "Linked")) return false;
  if (Value != 0) {
    GsifProxy* P = FindOrCreateProxy(W.InstanceName);
    size_t N = 0;
    for (; W.ReferenceName[N] && N + 1 < 256; ++N) P->ReferenceName[N] = W.ReferenceName[N];
    P->ReferenceName[N] = 0;
    P->Linked = 1;
    P->CallbacksRegistered = 0;
    HANDLE Key = OpenParameters(P->InstanceName, P->ReferenceName);
    if (Key) {
      // Values written before the watch began.
      if (!P->CapturedCallback) {
        // Both must be read before the writes below, or the proxy would capture its own cookies
        // and call itself.
        P->CapturedCallback = ReadValue(Key, "GetInterfaceCallback");
        P->CapturedExtension = ReadValue(Key, "DeviceExtension");
      }
      WriteValue(Key, "GetInterfaceCallback", W.ReplacementCookie);
      WriteValue(Key, "DeviceExtension", P->Cookie);
      CloseKey(Key);
    }
  } else {
    // Only looked up, not created: an unlink for an instance without a proxy has no state to
    // clear.
    if (GsifProxy* P = FindProxy(W.InstanceName)) {
      P->Linked = 0;
      P->CallbacksRegistered = 0;
    }
    HANDLE Key = OpenParameters(W.InstanceName, W.ReferenceName);
    if (Key) {
      WriteValue(Key, "GetInterfaceCallback", 0);
      WriteValue(Key, "DeviceExtension", 0);
      CloseKey(Key);
    }
  }
  // "Linked" itself always goes on to the registry; only its side effects happen here.
  return false;
}

NTSTATUS RegistryCallback(PVOID, PVOID Argument1, PVOID Argument2) {
  // Watch is null before hooking and after unhooking; there is no lock to take then.
  if (!Watch || !Argument2) return STATUS_SUCCESS;
  const auto Class = REG_NOTIFY_CLASS(uintptr_t(Argument1));
  if (Class != RegNtPostOpenKey && Class != RegNtPostCreateKey && Class != RegNtPreKeyHandleClose &&
      Class != RegNtPreSetValueKey)
    return STATUS_SUCCESS;
  bool Answered = false;
  ExAcquireFastMutex(&Watch->Lock);
  try {
    if (Class == RegNtPostOpenKey || Class == RegNtPostCreateKey) {
      auto* I = static_cast<REG_OPEN_KEY_INFORMATION*>(Argument2);
      // Only a successful open has a valid handle to remember.
      if (NT_SUCCESS(I->Status)) Recognise(I->RootDirectory, I->CompleteName, I->Handle);
    } else if (Class == RegNtPreKeyHandleClose) {
      // Seen before the close happens, so the handle is forgotten before its value can be given
      // out again.
      Forget(static_cast<REG_KEY_HANDLE_CLOSE_INFORMATION*>(Argument2)->Object);
    } else {
      Answered = FilterRegistryValueWrite(static_cast<REG_SET_VALUE_KEY_INFORMATION*>(Argument2));
    }
  } catch (...) {
    // A fault while inspecting: the registry call goes on unchanged.
    Answered = false;
  }
  ExReleaseFastMutex(&Watch->Lock);
  // The bypass status makes the registry report success to the writer without storing the value.
  return Answered ? STATUS_CALLBACK_BYPASS : STATUS_SUCCESS;
}

}  // namespace

NTSTATUS HookRegistryServices() {
  // A repeated call keeps the existing watch and registers nothing new.
  if (Watch) return STATUS_SUCCESS;
  auto* W = static_cast<TWatch*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TWatch), TagWdm));
  if (!W) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(static_cast<void*>(W), 0, sizeof(TWatch));
  ExInitializeFastMutex(&W->Lock);
  W->InstanceName = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, NameChars * 2, TagWdm));
  W->ReferenceName = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, NameChars * 2, TagWdm));
  W->Scratch = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, NameChars * 2, TagWdm));
  W->Proxies = KernelListCreate(sizeof(GsifProxy*));
  if (!W->InstanceName || !W->ReferenceName || !W->Scratch || !W->Proxies) {
    ExFreePool(W->InstanceName);
    ExFreePool(W->ReferenceName);
    ExFreePool(W->Scratch);
    KernelListDestroy(W->Proxies);
    ExFreePool(W);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  W->InstanceName[0] = W->ReferenceName[0] = W->Scratch[0] = 0;
  W->ReplacementCookie = NtkPublishCookie(NtkCookieFunction, reinterpret_cast<const void*>(&GetInterfaceReplacement));
  // Set before registering, because the callback can run at once and ignores everything while
  // Watch is null.
  Watch = W;
  const NTSTATUS S = CmRegisterCallback(&RegistryCallback, nullptr, &W->Cookie);
  // The unhooking frees W as well, so only the local status is used after it.
  if (!NT_SUCCESS(S)) UnhookRegistryServices();
  return S;
}

void UnhookRegistryServices() {
  TWatch* W = Watch;
  if (!W) return;
  // Unregistered by identity: nothing calls into the driver once this returns.
  CmUnregisterCallback(W->Cookie);
  ExAcquireFastMutex(&W->Lock);
  for (auto** E = static_cast<GsifProxy**>(KernelListFirst(W->Proxies)); E;
       E = static_cast<GsifProxy**>(KernelListNext(W->Proxies, E))) {
    GsifProxy* P = *E;
    // The card driver's own values may never have reached the registry, since its writes were
    // answered here. They are stored now, so that later clients find the card directly. An
    // unlinked proxy needs none of this: its values were set to 0.
    if (P->Linked.load()) {
      if (HANDLE Key = OpenParameters(P->InstanceName, P->ReferenceName)) {
        WriteValue(Key, "GetInterfaceCallback", P->CapturedCallback);
        WriteValue(Key, "DeviceExtension", P->CapturedExtension);
        CloseKey(Key);
      }
    }
    // The card's callbacks go straight to the usual host again, never into this driver.
    if (IGsif* Card = P->Card.load(); Card && P->CallbacksRegistered.load())
      Card->Table->SetCallbacks(Card, P->A.Notify.load(), P->A.Block.load(), P->A.Context.load());
    // New fan-outs turn back from here on, and the loop waits for those already counted.
    P->Linked = 0;
    while (P->InFanOut.load() != 0) std::this_thread::yield();
    // Gives up the list's reference instead of freeing the proxy, since clients may hold
    // references of their own.
    P->Inner.Table->Release(&P->Inner);
  }
  ExReleaseFastMutex(&W->Lock);
  KernelListDestroy(W->Proxies);
  NtkWithdrawCookie(W->ReplacementCookie);
  ExFreePool(W->InstanceName);
  ExFreePool(W->ReferenceName);
  ExFreePool(W->Scratch);
  // Cleared only now because OpenParameters reaches its buffer through Watch.
  Watch = nullptr;
  ExFreePool(W);
}
