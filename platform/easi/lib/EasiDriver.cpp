// The platform's EASI drivers: one class over a block device (sound/BlockDevice.h), served
// for two class ids, the JACK client and the sound device. It is created aggregated in its
// host's object and finds the host through its controlling unknown. Every block of the
// device: the transfers alternate, the host is notified with the transfer's index and
// fills the channels' float transfers, which then go out.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "easi/Easi.h"
#include "sound/BlockDevice.h"

namespace {

// Bridges a pull-style audio device to a host that fills buffers on request. Init finds the host,
// opens the device and lays out two buffer sets; Start then lets the device's thread call Block,
// which swaps sets, notifies the host and copies the samples out. Control calls depend on FDevice,
// which is set only by a successful Init and dropped by Cleanup. Lifetime runs over two IUnknowns:
// the inner one owns the reference count, while the driver interface forwards to the controlling
// unknown.
class TEasiDriver;

// The object's own IUnknown (not delegating): what the creator holds.
class TInner : public IUnknown {
 public:
  explicit TInner(TEasiDriver* Owner) : FOwner(Owner) {}
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  ULONG AddRef() override;
  ULONG Release() override;

 private:
  TEasiDriver* FOwner;
};

class TEasiDriver : public IEASIDriver {
 public:
  // With no Outer the object is its own controlling unknown. FInner is declared before FOuter, but
  // only its address is taken here.
  TEasiDriver(bool Jack, IUnknown* Outer) : FJack(Jack), FInner(this), FOuter(Outer ? Outer : &FInner) {}
  ~TEasiDriver() override { Cleanup(); }

  // The interface's IUnknown delegates to the controlling unknown.
  HRESULT QueryInterface(REFIID Riid, void** Object) override { return FOuter->QueryInterface(Riid, Object); }
  ULONG AddRef() override { return FOuter->AddRef(); }
  ULONG Release() override { return FOuter->Release(); }

  // The identity query behind TInner: IID_IUnknown must yield FInner, not the driver interface, or
  // a creator holding it would count on the outer object.
  HRESULT InnerQuery(REFIID Riid, void** Object) {
    if (!Object) return E_POINTER;
    if (Riid == IID_IUnknown) {
      *Object = &FInner;
    } else if (Riid == IID_IEASIDriver) {
      *Object = static_cast<IEASIDriver*>(this);
    } else {
      *Object = nullptr;
      return E_NOINTERFACE;
    }
    // AddRef goes through the pointer handed out, so FInner raises FRefs while the driver
    // interface raises the controlling unknown's count.
    static_cast<IUnknown*>(*Object)->AddRef();
    return S_OK;
  }
  ULONG InnerAddRef() { return ULONG(++FRefs); }
  IUnknown* Inner() { return &FInner; }
  ULONG InnerRelease() {
    // The count is kept in a local because FRefs is gone once the object deletes itself.
    const int N = --FRefs;
    if (N == 0) delete this;
    return ULONG(N);
  }

  // Returns 0 on success or when already open, 1 without a host, 2 when no device opens, 3 for a
  // block length outside 1 to 65536. Members are set only after these checks, so a failed call
  // leaves the driver closed and can be repeated. An object created without an outer ends with 1,
  // as InnerQuery knows no IEASIHost.
  int32_t Init() override {
    if (FDevice) return 0;
    // The host, through the controlling unknown; not counted, as it holds us.
    IEASIHost* Host = nullptr;
    if (FOuter->QueryInterface(IID_IEASIHost, reinterpret_cast<void**>(&Host)) != S_OK || !Host) return 1;
    Host->Release();
    std::string Error;
    auto Device = FJack ? mmsound::OpenJackBlockDevice("EASI", Error) : mmsound::OpenSoundBlockDevice(Error);
    if (!Device) return 2;
    const int32_t Frames = Device->BlockFrames();
    if (Frames < 1 || Frames > 65536) return 3;
    FHost = Host;
    FDevice = std::move(Device);
    FFrames = Frames;
    const int Channels = FDevice->Channels();
    for (int X = 0; X < 2; ++X) {
      // Channels lie one after another, not interleaved: with 2 channels of 512 frames each set
      // has 1024 floats and channel 1 starts at float 512.
      FData[X].assign(size_t(Channels) * size_t(Frames), 0.0f);
      FXfers[X].resize(size_t(Channels));
      for (int C = 0; C < Channels; ++C)
        FXfers[X][size_t(C)] = {FData[X].data() + size_t(C) * size_t(Frames), 5, 1, Frames, C, 1.0};
    }
    // Same description as the real transfers but with a null data pointer, so these describe the
    // format and carry no samples.
    FStd.resize(size_t(Channels));
    for (int C = 0; C < Channels; ++C) FStd[size_t(C)] = {nullptr, 5, 1, Frames, C, 1.0};
    return 0;
  }
  int32_t SetPlayPosition(int32_t Position) override {
    if (!FDevice) return 1;
    FPosition.store(uint32_t(Position));
    return 0;
  }
  int32_t BeforeStart(int32_t, int32_t) override { return FDevice ? 0 : 1; }
  int32_t GetReady() override { return FDevice ? 0 : 1; }
  int32_t Start() override {
    if (!FDevice) return 1;
    if (FRunning) return 0;
    std::string Error;
    // Set before the device starts, because Block flips it first: 1 becomes 0, so every run begins
    // with transfer 0.
    FIndex = 1;
    if (!FDevice->Start(&Block, this, Error)) return 4;
    FRunning = true;
    return 0;
  }
  int32_t GetStreamPosition(int32_t, int32_t) override { return 0; }
  uint32_t GetPlayPosition() override { return FPosition.load(std::memory_order_acquire); }
  int32_t GetInternalError() override { return 0; }
  int32_t Stop() override {
    // FRunning is true only while FDevice exists, so a repeated Stop or one before Init does
    // nothing.
    if (FRunning) FDevice->Stop();
    FRunning = false;
    return 0;
  }
  int32_t AfterStop() override { return 0; }
  int32_t Cleanup() override {
    // The device is stopped before it is destroyed and before FHost is cleared, since Block uses
    // the host without a null check.
    Stop();
    FDevice.reset();
    FHost = nullptr;
    return 0;
  }
  int32_t GetNumChannels(int32_t Direction) override { return FDevice && Direction == 0 ? FDevice->Channels() : 0; }
  const char* GetChannelName(int32_t Direction, int32_t Channel) override {
    if (!FDevice || Direction != 0 || Channel < 0 || Channel >= FDevice->Channels()) return nullptr;
    return FDevice->ChannelNames()[size_t(Channel)].c_str();
  }
  int32_t GetNumTracks() override { return 0; }
  int32_t GetNumSampleRates() override { return FDevice ? int32_t(FDevice->Rates().size()) : 0; }
  int32_t GetSampleRate(int32_t N) override {
    if (!FDevice) return 0;
    const auto Rates = FDevice->Rates();
    return N >= 0 && N < int32_t(Rates.size()) ? Rates[size_t(N)] : 0;
  }
  int32_t IsConst(int32_t Channel, int32_t Field) override {
    // True only for fields 8, 12, 16 and 20 of an existing channel.
    return FDevice && Channel >= 0 && Channel < FDevice->Channels() && Field >= 8 && Field <= 20 && Field % 4 == 0;
  }
  TEASIXfer* GetStdXfer(int32_t Channel) override {
    return FDevice && Channel >= 0 && Channel < int32_t(FStd.size()) ? &FStd[size_t(Channel)] : nullptr;
  }
  int32_t Reserved21() override { return 0; }
  // Matches Block, which sends the data out as soon as Notify returns; the host must have filled
  // the transfer by then.
  int32_t IsSynchronous(int32_t) override { return 1; }
  int32_t NotifyDone(int32_t, int32_t) override { return 0; }
  TEASIXfer* GetXfer(int32_t Xfer, int32_t Direction, int32_t Channel) override {
    if (!FDevice || Xfer < 0 || Xfer > 1 || Direction != 0 || Channel < 0 || Channel >= FDevice->Channels())
      return nullptr;
    return &FXfers[Xfer][size_t(Channel)];
  }
  int32_t GetXferLength(int32_t) override { return FFrames; }
  int32_t SetSampleRate(int32_t Rate) override {
    if (!FDevice) return 1;
    std::string Error;
    return FDevice->SetRate(Rate, Error) ? 0 : 5;
  }
  int32_t Reserved27() override { return 0; }
  int32_t SetPitch(int32_t) override { return 1; }
  int32_t Reserved29() override { return 0; }
  int32_t SetRouting(int32_t, int32_t, int32_t, int32_t) override { return 1; }
  int32_t SetGain(int32_t, int32_t, int32_t, int32_t) override { return 1; }
  int32_t SetupDialog(intptr_t) override { return 0; }

 private:
  // The device's thread: no lock, no allocation.
  static void Block(void* Context, float* const* Channels, int Frames) {
    auto* D = static_cast<TEasiDriver*>(Context);
    const int Count = int(D->FXfers[0].size());
    // The buffers are sized for FFrames only. A block of another length is played as silence,
    // without swapping, notifying the host or advancing the position.
    if (Frames != D->FFrames) {
      for (int C = 0; C < Count; ++C) std::fill(Channels[C], Channels[C] + Frames, 0.0f);
      return;
    }
    D->FIndex ^= 1;
    D->FHost->Notify(D->FIndex);
    const float* Data = D->FData[D->FIndex].data();
    for (int C = 0; C < Count; ++C) std::memcpy(Channels[C], Data + size_t(C) * size_t(Frames), size_t(Frames) * 4);
    // The position counts frames and wraps at 2^32; it moves only after the block has been copied.
    D->FPosition.fetch_add(uint32_t(Frames), std::memory_order_acq_rel);
  }

  bool FJack;
  TInner FInner;
  IUnknown* FOuter;
  // Starts at 1 for the creator, which is why CreateDriver returns Inner() without an AddRef.
  std::atomic<int> FRefs{1};
  IEASIHost* FHost = nullptr;
  std::unique_ptr<mmsound::TBlockDevice> FDevice;
  int32_t FFrames = 0;
  std::vector<float> FData[2];
  // Each entry points into the FData set of the same index, so reallocating FData means rebuilding
  // these, as Init does.
  std::vector<TEASIXfer> FXfers[2];
  std::vector<TEASIXfer> FStd;
  int32_t FIndex = 1;
  bool FRunning = false;
  // Written by the device's thread and by SetPlayPosition, hence atomic.
  std::atomic<uint32_t> FPosition{0};
};

HRESULT TInner::QueryInterface(REFIID Riid, void** Object) { return FOwner->InnerQuery(Riid, Object); }
ULONG TInner::AddRef() { return FOwner->InnerAddRef(); }
ULONG TInner::Release() { return FOwner->InnerRelease(); }

// Only builds the object; the host lookup and the opening of the device wait for Init. Null when
// memory runs out.
IUnknown* CreateDriver(bool Jack, IUnknown* Outer) {
  auto* D = new (std::nothrow) TEasiDriver(Jack, Outer);
  return D ? D->Inner() : nullptr;
}

TDriverClassObjects ClassObjects(CreateDriver, true, CLSID_JackEasi, CLSID_DeviceEasi);

}  // namespace

// Exported with C linkage so that it can be looked up by its plain name.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID Clsid, REFIID Riid,
                                                                            void** Object) {
  return ClassObjects.Get(Clsid, Riid, Object);
}
