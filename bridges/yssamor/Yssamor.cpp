// Yssamor: the installed EASI drivers behind plain C functions. Each loaded driver lives
// aggregated inside a host object of the bridge's own, through whose slots every call
// passes; the driver calls the host's notification slot on its own thread, which hands
// the transfer index to the host callback given to EASIInit.
#include <atomic>
#include <cstring>
#include <new>

#include "DriverList.h"
#include "easi/Easi.h"

#define YSSAMOR_API extern "C" __attribute__((visibility("default")))

namespace {

// Returned for a missing host as well as for bad arguments and failed loads.
constexpr int32_t Failed = 6;

using THostCallback = int32_t (*)(int32_t Xfer);

// Raised by the host's constructor and lowered in Destroy, so it also counts hosts that a driver's
// reference still keeps alive. Drivers can read it through ObjectCount.
std::atomic<int32_t> LiveHosts{0};

// One list for the process, built on first use. An entry's Object here is a host's inner unknown,
// not the driver's own.
bridges::TDriverList& Drivers() {
  static bridges::TDriverList List("software\\easi");
  return List;
}

class THostObject;

// The host object's own IUnknown, its controlling unknown: it answers the queries and
// keeps the count.
class THostInner : public IUnknown {
 public:
  // Lives as a member of its owner, so the back pointer is not counted. The count starts at 1 for
  // whoever created the host.
  explicit THostInner(THostObject* Owner) : FOwner(Owner) {}
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  ULONG AddRef() override { return ULONG(++FRefs); }
  ULONG Release() override;

 private:
  THostObject* FOwner;
  std::atomic<int32_t> FRefs{1};
};

// Slots 7 to 35 forward to the driver's slots (7->3 ... 22->18, 23->27, 24->19, 25->20,
// 26->22, 27->23, 28->24, 29->25, 30->26, 31->28, 32->29, 33->30, 34->31, 35->32).
class THostObject : public IEASIHost {
 public:
  // FOuter points at the member FInner, so references taken through the host interface and through
  // the inner unknown share one count.
  THostObject() : FInner(this), FOuter(&FInner) { ++LiveHosts; }

  HRESULT QueryInterface(REFIID Riid, void** Object) override { return FOuter->QueryInterface(Riid, Object); }
  ULONG AddRef() override { return FOuter->AddRef(); }
  ULONG Release() override { return FOuter->Release(); }
  // Slot 3: the driver wants the next transfer.
  int32_t Notify(int32_t Xfer) override {
    // The acquire load pairs with the release store in SetCallback, since this runs on the
    // driver's thread. With no callback, as during the first EASIInit, the transfer is at once
    // reported done for both values of the second argument.
    if (THostCallback Callback = FCallback.load(std::memory_order_acquire)) return Callback(Xfer);
    FDriver->NotifyDone(Xfer, 0);
    FDriver->NotifyDone(Xfer, 1);
    return 0;
  }
  int32_t Reserved4() override { return 0; }
  int32_t GetVersion() override { return 1; }
  int32_t ObjectCount() override { return LiveHosts.load(); }
  // From here the declaration order is the slot order, with Init as slot 7; inserting or moving a
  // virtual method shifts those after it. FDriver is not tested, because EASILoad hands out a host
  // only after Create has succeeded.
  virtual int32_t Init() { return FDriver->Init(); }
  virtual int32_t SetPlayPosition(int32_t P) { return FDriver->SetPlayPosition(P); }
  virtual int32_t BeforeStart(int32_t A, int32_t B) { return FDriver->BeforeStart(A, B); }
  virtual int32_t GetReady() { return FDriver->GetReady(); }
  virtual int32_t Start() { return FDriver->Start(); }
  virtual int32_t GetStreamPosition(int32_t A, int32_t B) { return FDriver->GetStreamPosition(A, B); }
  virtual uint32_t GetPlayPosition() { return FDriver->GetPlayPosition(); }
  virtual int32_t GetInternalError() { return FDriver->GetInternalError(); }
  virtual int32_t Stop() { return FDriver->Stop(); }
  virtual int32_t AfterStop() { return FDriver->AfterStop(); }
  virtual int32_t Cleanup() { return FDriver->Cleanup(); }
  virtual int32_t GetNumChannels(int32_t A) { return FDriver->GetNumChannels(A); }
  virtual const char* GetChannelName(int32_t A, int32_t B) { return FDriver->GetChannelName(A, B); }
  virtual int32_t GetNumTracks() { return FDriver->GetNumTracks(); }
  virtual int32_t GetNumSampleRates() { return FDriver->GetNumSampleRates(); }
  virtual int32_t GetSampleRate(int32_t N) { return FDriver->GetSampleRate(N); }
  // The number in this name is the driver's slot. In the host it sits in slot 23, just as
  // Reserved29 sits in slot 32.
  virtual int32_t Reserved27() { return FDriver->Reserved27(); }
  virtual int32_t IsConst(int32_t A, int32_t B) { return FDriver->IsConst(A, B); }
  virtual TEASIXfer* GetStdXfer(int32_t A) { return FDriver->GetStdXfer(A); }
  virtual int32_t IsSynchronous(int32_t A) { return FDriver->IsSynchronous(A); }
  virtual int32_t NotifyDone(int32_t A, int32_t B) { return FDriver->NotifyDone(A, B); }
  virtual TEASIXfer* GetXfer(int32_t A, int32_t B, int32_t C) { return FDriver->GetXfer(A, B, C); }
  virtual int32_t GetXferLength(int32_t A) { return FDriver->GetXferLength(A); }
  virtual int32_t SetSampleRate(int32_t R) { return FDriver->SetSampleRate(R); }
  virtual int32_t SetPitch(int32_t P) { return FDriver->SetPitch(P); }
  virtual int32_t Reserved29() { return FDriver->Reserved29(); }
  virtual int32_t SetRouting(int32_t A, int32_t B, int32_t C, int32_t D) { return FDriver->SetRouting(A, B, C, D); }
  virtual int32_t SetGain(int32_t A, int32_t B, int32_t C, int32_t D) { return FDriver->SetGain(A, B, C, D); }
  virtual int32_t SetupDialog(intptr_t W) { return FDriver->SetupDialog(W); }

  // The driver created inside this object; false (nothing kept) without its interface.
  bool Create(REFCLSID Clsid) {
    // S_FALSE means COM was already initialised on this thread, which serves as well. Other
    // results end the creation before anything is held.
    const HRESULT Init = CoInitialize(nullptr);
    if (Init != S_OK && Init != S_FALSE) return false;
    // Passing FInner makes this object the controlling unknown. COM then requires that
    // IID_IUnknown is asked for, and the pointer returned is the driver's private unknown, which
    // keeps its own count.
    if (CoCreateInstance(Clsid, &FInner, CLSCTX_INPROC_SERVER, IID_IUnknown,
                         reinterpret_cast<void**>(&FDriverUnknown)) != S_OK ||
        !FDriverUnknown)
      return false;
    // The interface belongs to an aggregated object, so its reference is counted on the
    // controlling unknown: a successful query raises FRefs from 1 to 2.
    if (FDriverUnknown->QueryInterface(IID_IEASIDriver, reinterpret_cast<void**>(&FDriver)) != S_OK || !FDriver) {
      FDriver = nullptr;
      // The private unknown is the only reference held on the driver here. With both pointers null
      // again, the later Destroy has no driver to let go.
      FDriverUnknown->Release();
      FDriverUnknown = nullptr;
      return false;
    }
    // The interface's reference went to this object, which holds the driver: given back,
    // or neither would ever be freed.
    FInner.Release();
    return true;
  }
  // The release store makes whatever the caller prepared before this call visible to the driver
  // thread that loads the pointer. A null Callback brings back the built-in completion in Notify.
  void SetCallback(THostCallback Callback) { FCallback.store(Callback, std::memory_order_release); }
  IUnknown* Inner() { return &FInner; }

  // Called once the count reached 0.
  void Destroy() {
    // Null when Create failed, in which case only the host itself has to go.
    if (FDriverUnknown) {
      // Keeps the count at 1 while the driver lets go of anything it holds of ours.
      FInner.AddRef();
      // A driver that takes and returns a reference while it shuts down moves the count 1, 2, 1.
      // Without the extra reference it would reach 0 again and enter Destroy a second time.
      FDriverUnknown->Release();
      FDriverUnknown = nullptr;
      // Only cleared, not released: its reference was already given back at the end of Create.
      FDriver = nullptr;
    }
    --LiveHosts;
    // This also destroys FInner, whose Release is usually the caller, so nothing of the object may
    // be touched afterwards.
    delete this;
  }

  // The counted hold on the driver. FDriver below is borrowed and valid only as long as this is
  // held.
  IUnknown* FDriverUnknown = nullptr;
  IEASIDriver* FDriver = nullptr;

 private:
  THostInner FInner;
  IUnknown* FOuter;
  std::atomic<THostCallback> FCallback{nullptr};
};

// The single place where interfaces are handed out. IUnknown gives this inner object whichever
// interface was asked, so pointer comparison identifies a host.
HRESULT THostInner::QueryInterface(REFIID Riid, void** Object) {
  if (!Object) return E_POINTER;
  if (Riid == IID_IUnknown) {
    *Object = this;
  } else if (Riid == IID_IEASIHost) {
    *Object = static_cast<IEASIHost*>(FOwner);
  } else if (Riid == IID_IEASIDriver && FOwner->FDriverUnknown) {
    // Returns directly because the driver counts the reference it hands out; the AddRef below
    // would add one that nobody releases. While the driver is still being created FDriverUnknown
    // is null, and this query ends in E_NOINTERFACE.
    return FOwner->FDriverUnknown->QueryInterface(Riid, Object);
  } else {
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG THostInner::Release() {
  // Kept in a local because Destroy deletes the object that holds FRefs.
  const int32_t N = --FRefs;
  if (N == 0) FOwner->Destroy();
  return ULONG(N);
}

struct TEASIBridgeHandle {
  THostObject* Host;  // counted: the handle's own reference
  int32_t Index;
};

THostObject* HostOf(TEASIBridgeHandle* H) { return H ? H->Host : nullptr; }

}  // namespace

YSSAMOR_API int32_t EASIGetNumDevs() { return int32_t(Drivers().Entries().size()); }

YSSAMOR_API int32_t EASIGetKeyName(int32_t Index, char* Buffer, int32_t Size) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  return E && bridges::CopyWhole(E->KeyName, Buffer, Size) ? 0 : Failed;
}

YSSAMOR_API int32_t EASIGetDriverName(int32_t Index, char* Buffer, int32_t Size) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E || !Buffer || Size <= 0) return Failed;
  if (bridges::CopyWhole(E->DriverName, Buffer, Size)) return 0;
  // Below 4 bytes there is no room for the dots and the terminator, and Size - 4 would wrap to a
  // huge size_t.
  if (Size < 4) return Failed;
  // With Size 16 at most 12 bytes of the name are kept, then three dots and the terminator.
  const std::string Cut = bridges::CutAtCharacter(E->DriverName, size_t(Size - 4)) + "...";
  std::memcpy(Buffer, Cut.c_str(), Cut.size() + 1);
  return 0;
}

YSSAMOR_API int32_t EASIGetDriverPath(int32_t Index, char* Buffer, int32_t Size) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E || !Buffer || Size <= 0) return Failed;
  if (bridges::CopyWhole(E->ServerPath, Buffer, Size)) return 0;
  // A path that is not copied whole comes back as an empty text together with the failure code.
  Buffer[0] = '\0';
  return Failed;
}

YSSAMOR_API int32_t EASIGetDriverCLSID(int32_t Index, CLSID* Clsid) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E || !Clsid) return Failed;
  *Clsid = E->ClassId;
  return 0;
}

// Gives back the handle's reference and, if the list entry still holds the same host, that one
// too. The driver goes with the last of them unless something else still holds the host.
YSSAMOR_API int32_t EASIExit(TEASIBridgeHandle* H) {
  if (!H || !H->Host) return 0;
  THostObject* Host = H->Host;
  H->Host = nullptr;
  bridges::TDriverEntry* E = Drivers().Entry(H->Index);
  // Another handle may have loaded this index since and put its own host into the entry; that host
  // must not be released here.
  if (E && E->Object == Host->Inner()) {
    E->Object = nullptr;
    // Releases the entry's reference through the host, which is the same count as the inner
    // unknown's. The handle's own reference keeps Host valid until the release below.
    Host->Release();
  }
  Host->Release();
  return 0;
}

YSSAMOR_API int32_t EASICreate(TEASIBridgeHandle** Handle) {
  // The result does not report a failed allocation; the handle is then null, which the other
  // exports accept.
  if (Handle) *Handle = new (std::nothrow) TEASIBridgeHandle{nullptr, 0};
  return 0;
}

YSSAMOR_API int32_t EASIFree(TEASIBridgeHandle** Handle) {
  if (!Handle || !*Handle) return 0;
  // Must come before the delete, as the handle is what leads to the host and its list entry.
  EASIExit(*Handle);
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

YSSAMOR_API int32_t EASILoad(TEASIBridgeHandle* H, int32_t Index) {
  if (!H) return Failed;
  // A handle that has a host keeps it, whatever Index is given, and the call counts as a success.
  if (H->Host) return 0;
  bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E) return Failed;
  if (E->Object) {
    // Drops the list's reference only, so a handle still using the earlier host is not disturbed.
    E->Object->Release();
    E->Object = nullptr;
  }
  auto* Host = new (std::nothrow) THostObject;
  if (!Host) return Failed;
  if (!Host->Create(E->ClassId)) {
    // The new host's count is 1, so this runs Destroy and deletes it; a plain delete would leave
    // LiveHosts too high.
    Host->Release();
    return Failed;
  }
  // The host's first reference passes to the list entry, and AddRef makes the handle's: a count of
  // 2, which EASIExit takes back to 0.
  E->Object = Host->Inner();
  Host->AddRef();
  H->Host = Host;
  H->Index = Index;
  return 0;
}

YSSAMOR_API int32_t EASIInit(TEASIBridgeHandle* H, THostCallback Callback) {
  THostObject* Host = HostOf(H);
  // The callback is stored only after the driver's Init returned 0, so a failed call leaves an
  // earlier callback in place.
  if (!Host || Host->Init() != 0) return Failed;
  Host->SetCallback(Callback);
  return 0;
}

// Expands to a declaration and a return, so it must be the whole body of a function whose handle
// parameter is called H. Failed also stands in for counts and rates, so load a driver before
// trusting such a value.
#define FORWARD(Call)            \
  THostObject* Host = HostOf(H); \
  return Host ? Host->Call : Failed

YSSAMOR_API int32_t EASIGetVersion(TEASIBridgeHandle* H) { FORWARD(GetVersion()); }
YSSAMOR_API int32_t EASISetPlayPosition(TEASIBridgeHandle* H, int32_t Position) { FORWARD(SetPlayPosition(Position)); }
YSSAMOR_API int32_t EASIBeforeStart(TEASIBridgeHandle* H, int32_t A, int32_t B) { FORWARD(BeforeStart(A, B)); }
YSSAMOR_API int32_t EASIGetReady(TEASIBridgeHandle* H) { FORWARD(GetReady()); }
YSSAMOR_API int32_t EASIStart(TEASIBridgeHandle* H) { FORWARD(Start()); }
YSSAMOR_API int32_t EASIGetStreamPosition(TEASIBridgeHandle* H, int32_t A, int32_t B) {
  FORWARD(GetStreamPosition(A, B));
}
YSSAMOR_API int32_t EASIGetInternalError(TEASIBridgeHandle* H) { FORWARD(GetInternalError()); }
YSSAMOR_API int32_t EASIStop(TEASIBridgeHandle* H) { FORWARD(Stop()); }
YSSAMOR_API int32_t EASIAfterStop(TEASIBridgeHandle* H) { FORWARD(AfterStop()); }
YSSAMOR_API int32_t EASICleanup(TEASIBridgeHandle* H) { FORWARD(Cleanup()); }
YSSAMOR_API int32_t EASIGetNumChannels(TEASIBridgeHandle* H, int32_t A) { FORWARD(GetNumChannels(A)); }
YSSAMOR_API int32_t EASIGetNumTracks(TEASIBridgeHandle* H) { FORWARD(GetNumTracks()); }
YSSAMOR_API int32_t EASIGetNumSampleRates(TEASIBridgeHandle* H) { FORWARD(GetNumSampleRates()); }
YSSAMOR_API int32_t EASIGetSampleRate(TEASIBridgeHandle* H, int32_t N) { FORWARD(GetSampleRate(N)); }
// Only the low byte of the driver's answer counts: 0x1200 gives 0 and 0x1201 gives 1. The mask
// sits in the middle operand of the macro's conditional, so Failed is returned unmasked.
YSSAMOR_API int32_t EASIIsConst(TEASIBridgeHandle* H, int32_t A, int32_t B) { FORWARD(IsConst(A, B) & 0xFF); }
YSSAMOR_API int32_t EASIIsSynchronous(TEASIBridgeHandle* H, int32_t A) { FORWARD(IsSynchronous(A) & 0xFF); }
YSSAMOR_API int32_t EASIGetXferLength(TEASIBridgeHandle* H, int32_t A) { FORWARD(GetXferLength(A)); }
YSSAMOR_API int32_t EASISetSampleRate(TEASIBridgeHandle* H, int32_t Rate) { FORWARD(SetSampleRate(Rate)); }
YSSAMOR_API int32_t EASISetPitch(TEASIBridgeHandle* H, int32_t Pitch) { FORWARD(SetPitch(Pitch)); }
YSSAMOR_API int32_t EASISetRouting(TEASIBridgeHandle* H, int32_t A, int32_t B, int32_t C, int32_t D) {
  FORWARD(SetRouting(A, B, C, D));
}
YSSAMOR_API int32_t EASISetGain(TEASIBridgeHandle* H, int32_t A, int32_t B, int32_t C, int32_t D) {
  FORWARD(SetGain(A, B, C, D));
}
YSSAMOR_API int32_t EASISetupDialog(TEASIBridgeHandle* H, intptr_t Window) { FORWARD(SetupDialog(Window) & 0xFF); }

// The position may use all 32 bits, so it travels through the pointer and the result only tells
// whether there was a host. A null Position still calls the driver.
YSSAMOR_API int32_t EASIGetPlayPosition(TEASIBridgeHandle* H, uint32_t* Position) {
  THostObject* Host = HostOf(H);
  if (!Host) return Failed;
  const uint32_t P = Host->GetPlayPosition();
  if (Position) *Position = P;
  return 0;
}

// Once a callback is set, Notify no longer reports transfers done by itself; the program does so
// through this export. The driver's own result is dropped.
YSSAMOR_API int32_t EASINotifyDone(TEASIBridgeHandle* H, int32_t A, int32_t B) {
  THostObject* Host = HostOf(H);
  if (!Host) return Failed;
  Host->NotifyDone(A, B);
  return 0;
}

// The text is copied into a 32-byte room: at most 31 bytes, never splitting a character.
YSSAMOR_API int32_t EASIGetChannelName(TEASIBridgeHandle* H, int32_t A, int32_t B, char* Destination) {
  THostObject* Host = HostOf(H);
  if (!Host || !Destination) return Failed;
  const char* Name = Host->GetChannelName(A, B);
  if (!Name) return Failed;
  // At most 4096 bytes of the driver's text are examined. A plain 40-letter name is cut to 31
  // bytes, and the terminator makes 32.
  const std::string Cut = bridges::CutAtCharacter(std::string(Name, strnlen(Name, 4096)), 31);
  std::memcpy(Destination, Cut.c_str(), Cut.size() + 1);
  return 0;
}

// Without a driver these give nil: a caller reads through them.
YSSAMOR_API TEASIXfer* EASIGetStdXfer(TEASIBridgeHandle* H, int32_t A) {
  THostObject* Host = HostOf(H);
  return Host ? Host->GetStdXfer(A) : nullptr;
}

YSSAMOR_API TEASIXfer* EASIGetXfer(TEASIBridgeHandle* H, int32_t A, int32_t B, int32_t C) {
  THostObject* Host = HostOf(H);
  return Host ? Host->GetXfer(A, B, C) : nullptr;
}
