// The platform's ASIO drivers: one class over a block device (sound/BlockDevice.h), served
// for two class ids, the JACK client and the sound device. Outputs only, 32-bit integer
// samples (least significant byte first). Every block of the device: the halves alternate,
// the host's buffer switch fills the half, and the half goes out converted to floats.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asio/Asio.h"
#include "sound/BlockDevice.h"
#include "win/Log.h"

namespace {

std::atomic<int> ObjectCount{0};

// Room counts the terminating zero, so a 32-byte field takes at most 31 characters and longer text
// is cut. A null target or no room leaves everything untouched.
void CopyText(char* To, size_t Room, const std::string& Text) {
  if (!To || Room == 0) return;
  const size_t N = std::min(Text.size(), Room - 1);
  std::memcpy(To, Text.data(), N);
  To[N] = '\0';
}

// The calls build on each other: Init opens the device, CreateBuffers allocates the halves and the
// channel map, and Start hands Block to the device, whose thread then reads those vectors,
// FCallbacks and FFrames without a lock. They must therefore stay unchanged until Stop. Until Init
// has succeeded FDevice is null, and the methods that need it answer ASIOErrNotPresent.
class TAsioDriver : public IASIO {
 public:
  TAsioDriver(bool Jack) : FJack(Jack) { ++ObjectCount; }
  ~TAsioDriver() override {
    // Stops a running device before the members that Block uses are destroyed; without a device it
    // returns at once.
    DisposeBuffers();
    --ObjectCount;
  }

  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    if (!Object) return E_POINTER;
    // Each object answers only to the class id it was created for; asking the JACK driver for the
    // sound device's id gives E_NOINTERFACE and a null pointer.
    if (Riid == IID_IUnknown || Riid == (FJack ? CLSID_JackAsio : CLSID_DeviceAsio)) {
      *Object = static_cast<IASIO*>(this);
      AddRef();
      return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++FRefs); }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const int N = --FRefs;
    if (N == 0) delete this;
    return ULONG(N);
  }

  int32_t Init(void*) override {
    // A repeated Init keeps the device already open and reports success.
    if (FDevice) return 1;
    std::string Error;
    FDevice = FJack ? mmsound::OpenJackBlockDevice("ASIO", Error) : mmsound::OpenSoundBlockDevice(Error);
    if (!FDevice) {
      // Kept for GetErrorMessage, since the zero returned here carries no reason.
      FError = (FJack ? "JACK Audio: " : "Sound Device: ") + Error;
      return 0;
    }
    FError.clear();
    return 1;
  }
  void GetDriverName(char* Name) override { CopyText(Name, 32, FJack ? "JACK Audio" : "Sound Device"); }
  int32_t GetDriverVersion() override { return 1; }
  void GetErrorMessage(char* Text) override { CopyText(Text, 124, FError); }

  int32_t Start() override {
    if (!FDevice || FHalves.empty()) return ASIOErrNotPresent;
    std::string Error;
    // Block flips the index before using it, so starting from 1 makes half 0 the first one filled.
    // It is set before the device starts because Block may run at once.
    FIndex = 1;
    if (!FDevice->Start(&Block, this, Error)) {
      FError = Error;
      return ASIOErrHardware;
    }
    FRunning = true;
    return ASIOErrOK;
  }
  int32_t Stop() override {
    if (!FDevice) return ASIOErrNotPresent;
    if (FRunning) FDevice->Stop();
    FRunning = false;
    return ASIOErrOK;
  }
  int32_t GetChannels(int32_t* Inputs, int32_t* Outputs) override {
    if (!FDevice) return ASIOErrNotPresent;
    if (Inputs) *Inputs = 0;
    if (Outputs) *Outputs = FDevice->Channels();
    return ASIOErrOK;
  }
  int32_t GetLatencies(int32_t* Input, int32_t* Output) override {
    if (!FDevice) return ASIOErrNotPresent;
    if (Input) *Input = FDevice->BlockFrames();
    if (Output) *Output = FDevice->BlockFrames();
    return ASIOErrOK;
  }
  int32_t GetBufferSize(int32_t* Minimum, int32_t* Maximum, int32_t* Preferred, int32_t* Granularity) override {
    if (!FDevice) return ASIOErrNotPresent;
    // Minimum, maximum and preferred are all the device's block, with no granularity, as
    // CreateBuffers accepts no other size.
    const int32_t Frames = FDevice->BlockFrames();
    if (Minimum) *Minimum = Frames;
    if (Maximum) *Maximum = Frames;
    if (Preferred) *Preferred = Frames;
    if (Granularity) *Granularity = 0;
    return ASIOErrOK;
  }
  int32_t CanSampleRate(double Rate) override {
    if (!FDevice) return ASIOErrNotPresent;
    const auto Rates = FDevice->Rates();
    // The second test refuses fractional rates: 44100.5 would truncate to 44100 and be found in
    // the list.
    return std::find(Rates.begin(), Rates.end(), int(Rate)) != Rates.end() && Rate == int(Rate) ? ASIOErrOK
                                                                                                : ASIOErrNoClock;
  }
  int32_t GetSampleRate(double* Rate) override {
    if (!FDevice) return ASIOErrNotPresent;
    if (!Rate) return ASIOErrInvalidParameter;
    *Rate = FDevice->Rate();
    return ASIOErrOK;
  }
  int32_t SetSampleRate(double Rate) override {
    if (!FDevice) return ASIOErrNotPresent;
    if (CanSampleRate(Rate) != ASIOErrOK) return ASIOErrNoClock;
    std::string Error;
    return FDevice->SetRate(int(Rate), Error) ? ASIOErrOK : ASIOErrInvalidMode;
  }
  int32_t GetClockSources(TASIOClockSource* Clocks, int32_t* Count) override {
    // One entry is written however many the host has room for. Its index 0 is the only reference
    // SetClockSource accepts.
    if (!Clocks || !Count || *Count < 1) {
      if (Count) *Count = 0;
      return ASIOErrInvalidParameter;
    }
    *Clocks = TASIOClockSource{0, -1, 0, 1, {}};
    CopyText(Clocks->Name, sizeof(Clocks->Name), "Internal");
    *Count = 1;
    return ASIOErrOK;
  }
  int32_t SetClockSource(int32_t Reference) override { return Reference == 0 ? ASIOErrOK : ASIOErrInvalidParameter; }
  int32_t GetSamplePosition(TASIOSamples* Position, TASIOSamples* TimeStamp) override {
    if (!FDevice) return ASIOErrNotPresent;
    // Counts the frames of blocks already converted, split into two words: 5000000000 frames give
    // Hi 1 and Lo 705032704.
    const uint64_t Frames = FPosition.load(std::memory_order_acquire);
    if (Position) *Position = {uint32_t(Frames >> 32), uint32_t(Frames)};
    if (TimeStamp) *TimeStamp = {0, 0};
    return ASIOErrOK;
  }
  int32_t GetChannelInfo(TASIOChannelInfo* Info) override {
    if (!FDevice) return ASIOErrNotPresent;
    // Channel and IsInput are inputs here, set by the host; the remaining fields are filled in
    // below.
    if (!Info || Info->IsInput || Info->Channel < 0 || Info->Channel >= FDevice->Channels())
      return ASIOErrInvalidParameter;
    Info->IsActive = 0;
    for (const auto& H : FHalves)
      if (H.Channel == Info->Channel) Info->IsActive = 1;
    Info->ChannelGroup = 0;
    Info->SampleType = ASIOTypeInt32LSB;
    CopyText(Info->Name, sizeof(Info->Name), FDevice->ChannelNames()[size_t(Info->Channel)]);
    return ASIOErrOK;
  }
  int32_t CreateBuffers(TASIOBufferInfo* Infos, int32_t Count, int32_t BufferSize, TASIOCallbacks* Callbacks) override {
    if (!FDevice) return ASIOErrNotPresent;
    // Only one set of buffers exists at a time; the host must call DisposeBuffers before asking
    // for another.
    if (FRunning || !FHalves.empty()) return ASIOErrInvalidMode;
    if (!Infos || !Callbacks || !Callbacks->BufferSwitch || Count < 1 || Count > FDevice->Channels() ||
        BufferSize != FDevice->BlockFrames() || BufferSize < 1 || BufferSize > 65536)
      return ASIOErrInvalidMode;
    // All entries are checked before any state changes, so a refused call leaves the driver
    // without buffers.
    for (int32_t I = 0; I < Count; ++I)
      if (Infos[I].IsInput || Infos[I].ChannelNum < 0 || Infos[I].ChannelNum >= FDevice->Channels())
        return ASIOErrInvalidParameter;
    FFrames = BufferSize;
    FCallbacks = *Callbacks;
    FHalves.resize(size_t(Count));
    for (int32_t I = 0; I < Count; ++I) {
      THalves& H = FHalves[size_t(I)];
      H.Channel = Infos[I].ChannelNum;
      // Both halves lie in one zeroed allocation, silent until the host writes. The host keeps raw
      // pointers into it, so Data must not be resized before DisposeBuffers.
      H.Data.assign(2 * size_t(BufferSize), 0);
      Infos[I].Buffers[0] = H.Data.data();
      Infos[I].Buffers[1] = H.Data.data() + BufferSize;
    }
    // The reverse map lets Block go through the device's channels directly. With two channels and
    // only channel 1 requested it becomes {-1, 0}, and channel 0 plays silence.
    FOutputOf.assign(size_t(FDevice->Channels()), -1);
    for (int32_t I = 0; I < Count; ++I) FOutputOf[size_t(FHalves[size_t(I)].Channel)] = I;
    return ASIOErrOK;
  }
  int32_t DisposeBuffers() override {
    if (!FDevice) return ASIOErrNotPresent;
    // Must come before the clearing, as Block reads both vectors on the device's thread.
    Stop();
    FHalves.clear();
    FOutputOf.clear();
    return ASIOErrOK;
  }
  int32_t ControlPanel() override { return ASIOErrNotPresent; }
  int32_t Future(int32_t, void*) override { return ASIOErrInvalidParameter; }
  // The half is converted as soon as BufferSwitch returns, so a later signal from the host has no
  // use here.
  int32_t OutputReady() override { return ASIOErrNotPresent; }

 private:
  struct THalves {
    int32_t Channel = 0;
    std::vector<int32_t> Data;  // half 0, then half 1
  };

  // The device's thread: no lock, no allocation.
  static void Block(void* Context, float* const* Channels, int Frames) {
    // Context is the driver that Start passed along with this function.
    auto* D = static_cast<TAsioDriver*>(Context);
    const int Count = int(D->FOutputOf.size());
    // The halves hold exactly FFrames samples per channel, so another length can't be served from
    // them. The host isn't called, and the index and position stand still.
    if (Frames != D->FFrames) {
      // The server changed its period: nothing sensible to play until it is reopened.
      for (int C = 0; C < Count; ++C) std::fill(Channels[C], Channels[C] + Frames, 0.0f);
      return;
    }
    D->FIndex ^= 1;
    // The host has to finish filling this half before it returns, because the same half is read
    // right below.
    D->FCallbacks.BufferSwitch(D->FIndex, 1);
    for (int C = 0; C < Count; ++C) {
      const int H = D->FOutputOf[size_t(C)];
      float* Out = Channels[C];
      if (H < 0) {
        std::fill(Out, Out + Frames, 0.0f);
        continue;
      }
      const int32_t* In = D->FHalves[size_t(H)].Data.data() + size_t(D->FIndex) * size_t(Frames);
      // Scales by 2^-31: -2147483648 becomes -1.0 and 1073741824 becomes 0.5.
      for (int K = 0; K < Frames; ++K) Out[K] = float(In[K]) * (1.0f / 2147483648.0f);
    }
    D->FPosition.fetch_add(uint64_t(Frames), std::memory_order_acq_rel);
  }

  bool FJack;
  // Starts at 1, the reference that belongs to whoever created the object.
  std::atomic<int> FRefs{1};
  std::unique_ptr<mmsound::TBlockDevice> FDevice;
  std::string FError;
  std::vector<THalves> FHalves;
  std::vector<int> FOutputOf;  // per device channel: its entry in FHalves, -1 for none
  TASIOCallbacks FCallbacks{};
  int32_t FFrames = 0;
  int32_t FIndex = 1;
  bool FRunning = false;
  std::atomic<uint64_t> FPosition{0};
};

// Gives null when memory runs out instead of throwing.
IUnknown* CreateDriver(bool Jack, IUnknown*) { return new (std::nothrow) TAsioDriver(Jack); }

TDriverClassObjects ClassObjects(CreateDriver, false, CLSID_JackAsio, CLSID_DeviceAsio);

}  // namespace

// Default visibility and C linkage let the library's loader find this entry point by its plain
// name.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID Clsid, REFIID Riid,
                                                                            void** Object) {
  return ClassObjects.Get(Clsid, Riid, Object);
}
