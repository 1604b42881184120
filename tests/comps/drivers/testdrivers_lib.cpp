// The test drivers: see TestDrivers.h.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "TestDrivers.h"

// C linkage keeps the exported names unmangled so they can be looked up by text, and default
// visibility exports them even when the library is built with hidden symbols.
#define TEST_API extern "C" __attribute__((visibility("default")))

namespace {

// One record per test class, shared by both sides: a test sets the answers here, and the driver
// objects hold a reference to their record, read it at each call and write back what they saw.
TTestAsioConfig AsioConfigs[TestDriverClasses];
TTestEasiConfig EasiConfigs[TestDriverClasses];
// The channel names made from their numbers, kept for the drivers' answers.
std::string Numbered[128];

// The subtraction is unsigned, so a Data1 below Base wraps to a huge number and fails the range
// check: with Base 0x7E5A0000, 0x7E5A0000 gives 0 and 0x7E59FFFF gives -1. Data4 is not compared.
int ClassOf(REFCLSID Id, uint32_t Base) {
  const uint32_t N = Id.Data1 - Base;
  return N < uint32_t(TestDriverClasses) && Id.Data2 == 0x1111 && Id.Data3 == 0x2222 ? int(N) : -1;
}

// Channel must be from 0 to 127, which callers ensure with % 128. A configured name can replace
// only the first eight; otherwise the text counts from one, so channel 9 is "Out 10". The string
// stays in Numbered, so the returned pointer outlives the call.
const char* ChannelName(const char* const* Names, int Channel) {
  if (Channel < 8 && Names[Channel]) return Names[Channel];
  if (Numbered[Channel].empty()) Numbered[Channel] = "Out " + std::to_string(Channel + 1);
  return Numbered[Channel].c_str();
}

// An ASIO driver without hardware: its answers come from the class's record, and sound moves only
// when TestAsioBlock calls the stored callback.
class TAsio : public IASIO {
 public:
  explicit TAsio(int N) : FN(N), C(AsioConfigs[N]) { ++C.Objects; }
  ~TAsio() override { --C.Objects; }
  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    // ASIO hosts ask for the driver with its class ID in the place of an interface ID, so the
    // object's own class is accepted here beside IUnknown.
    if (Riid == IID_IUnknown || Riid == TestAsioClass(FN)) {
      *Object = static_cast<IASIO*>(this);
      AddRef();
      return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++FRefs); }
  ULONG Release() override {
    // The count is copied first, because FRefs is gone once the object has deleted itself.
    const int N = --FRefs;
    if (N == 0) delete this;
    return ULONG(N);
  }
  int32_t Init(void* Reference) override {
    ++C.Inits;
    C.SystemReference = Reference;
    return C.InitOk;
  }
  void GetDriverName(char* Name) override { std::snprintf(Name, 32, "%s", C.Name); }
  int32_t GetDriverVersion() override { return 7; }
  void GetErrorMessage(char* Text) override { std::snprintf(Text, 124, "%s", C.Error); }
  int32_t Start() override {
    ++C.Starts;
    return ASIOErrOK;
  }
  int32_t Stop() override {
    ++C.Stops;
    return ASIOErrOK;
  }
  int32_t GetChannels(int32_t* In, int32_t* Out) override {
    *In = 0;
    *Out = C.Outputs;
    return ASIOErrOK;
  }
  int32_t GetLatencies(int32_t* In, int32_t* Out) override {
    *In = C.BufferFrames;
    *Out = C.BufferFrames;
    return ASIOErrOK;
  }
  // Minimum, maximum and preferred size are the same, so BufferFrames is the one size on offer,
  // and CreateBuffers refuses any other.
  int32_t GetBufferSize(int32_t* Min, int32_t* Max, int32_t* Preferred, int32_t* Granularity) override {
    *Min = *Max = *Preferred = C.BufferFrames;
    *Granularity = 0;
    return ASIOErrOK;
  }
  int32_t CanSampleRate(double Rate) override {
    // Zero entries in Rates are unused places; the R > 0 test keeps a request for rate 0 from
    // matching one of them.
    for (double R : C.Rates)
      if (R == Rate && R > 0) return ASIOErrOK;
    return ASIOErrNoClock;
  }
  int32_t GetSampleRate(double* Rate) override {
    *Rate = C.Rate;
    return ASIOErrOK;
  }
  int32_t SetSampleRate(double Rate) override {
    // A refused rate leaves the current one as it was.
    if (CanSampleRate(Rate) != ASIOErrOK) return ASIOErrNoClock;
    C.Rate = Rate;
    return ASIOErrOK;
  }
  int32_t GetClockSources(TASIOClockSource*, int32_t* Count) override {
    *Count = 0;
    return ASIOErrOK;
  }
  int32_t SetClockSource(int32_t) override { return ASIOErrOK; }
  // The 64-bit position goes out as high word, then low word: 0x100000200 becomes 1 and 0x200. The
  // second argument, the time stamp, is not written.
  int32_t GetSamplePosition(TASIOSamples* Position, TASIOSamples*) override {
    *Position = {uint32_t(C.Position >> 32), uint32_t(C.Position)};
    return ASIOErrOK;
  }
  int32_t GetChannelInfo(TASIOChannelInfo* Info) override {
    if (Info->Channel < 0 || Info->Channel >= C.Outputs) return ASIOErrInvalidParameter;
    Info->SampleType = C.SampleType;
    std::snprintf(Info->Name, sizeof(Info->Name), "%s", ChannelName(C.ChannelNames, Info->Channel % 128));
    return ASIOErrOK;
  }
  int32_t CreateBuffers(TASIOBufferInfo* Infos, int32_t Count, int32_t Size, TASIOCallbacks* Callbacks) override {
    if (Count > 128 || Size != C.BufferFrames) return ASIOErrInvalidMode;
    // The callbacks are copied by value, so the caller's structure is not needed after this call.
    // A non-zero BufferCount is what lets TestAsioBlock run.
    C.Callbacks = *Callbacks;
    C.BufferCount = Count;
    for (int32_t I = 0; I < Count; ++I)
      for (int H = 0; H < 2; ++H) {
        // Room for the widest type, 4 bytes a sample.
        Infos[I].Buffers[H] = new uint8_t[size_t(Size) * 4]();
        // The record keeps the same pointers by channel number, so a test can read what was
        // written, and DisposeBuffers frees them from there.
        C.Buffers[Infos[I].ChannelNum % 128][H] = Infos[I].Buffers[H];
      }
    return ASIOErrOK;
  }
  int32_t DisposeBuffers() override {
    ++C.Disposes;
    // Goes through the whole table, not just BufferCount entries, because the places are channel
    // numbers and may have gaps. Cleared pointers make a repeated call delete only nulls, which
    // does nothing.
    for (auto& Pair : C.Buffers)
      for (void*& B : Pair) {
        delete[] static_cast<uint8_t*>(B);
        B = nullptr;
      }
    C.BufferCount = 0;
    return ASIOErrOK;
  }
  int32_t ControlPanel() override {
    ++C.Panels;
    return ASIOErrOK;
  }
  int32_t Future(int32_t, void*) override { return ASIOErrInvalidParameter; }
  int32_t OutputReady() override {
    ++C.OutputReadys;
    return C.OutputReadyResult;
  }

 private:
  int FN;
  TTestAsioConfig& C;
  int FRefs = 1;
};

// The EASI test driver records every call of its slots.
class TEasi;

// The object's own IUnknown for COM aggregation: it holds the real reference count, while the
// unknown methods of TEasi pass to whoever owns the whole.
class TEasiInner : public IUnknown {
 public:
  explicit TEasiInner(TEasi* Owner) : FOwner(Owner) {}
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  ULONG AddRef() override { return ULONG(++FRefs); }
  ULONG Release() override;

 private:
  // A plain pointer without a reference: this object is a member of its owner, and a counted one
  // would keep the pair alive for good.
  TEasi* FOwner;
  int FRefs = 1;
};

class TEasi : public IEASIDriver {
 public:
  // Without an outer object FOuter points at the driver's own inner unknown, so the forwarding
  // methods work the same in both cases.
  TEasi(int N, IUnknown* Outer) : C(EasiConfigs[N]), FInner(this), FOuter(Outer ? Outer : &FInner) { ++C.Objects; }
  ~TEasi() override { --C.Objects; }
  TTestEasiConfig& C;
  TEasiInner FInner;
  IUnknown* FOuter;

  HRESULT QueryInterface(REFIID Riid, void** Object) override { return FOuter->QueryInterface(Riid, Object); }
  ULONG AddRef() override { return FOuter->AddRef(); }
  ULONG Release() override { return FOuter->Release(); }

  // Slot numbers go on from IUnknown's three, so Init is 3. After 256 calls further ones are no
  // longer recorded, but Answer is still returned.
  int32_t Log(int32_t Slot, intptr_t A = 0, intptr_t B = 0, intptr_t C2 = 0, intptr_t D = 0) {
    if (C.CallCount < 256) C.Calls[C.CallCount++] = {Slot, A, B, C2, D};
    return C.Answer;
  }
  int32_t Init() override {
    Log(3);
    IEASIHost* Host = nullptr;
    if (FOuter->QueryInterface(IID_IEASIHost, reinterpret_cast<void**>(&Host)) == S_OK) {
      // The reference is given back at once, since a driver that kept one on its own outer object
      // would never let it reach zero. The stored pointer is good only while the outer object
      // lives. Without aggregation the query fails and C.Host stays as it was.
      Host->Release();
      C.Host = Host;
    }
    // The transfer records copy type, stride, frames and scale at this moment, so a test has to
    // set those before Init; a later change does not reach them.
    for (int X = 0; X < 2; ++X)
      for (int Ch = 0; Ch < 8; ++Ch) C.Xfers[X][Ch] = {C.Data[X][Ch], C.Type, C.Stride, C.Frames, Ch, C.FullScale};
    C.Std = {nullptr, C.Type, C.Stride, C.Frames, 0, C.FullScale};
    return C.InitResult;
  }
  int32_t SetPlayPosition(int32_t P) override { return Log(4, P); }
  int32_t BeforeStart(int32_t A, int32_t B) override { return Log(5, A, B); }
  int32_t GetReady() override { return Log(6); }
  int32_t Start() override { return Log(7); }
  int32_t GetStreamPosition(int32_t A, int32_t B) override { return Log(8, A, B); }
  uint32_t GetPlayPosition() override {
    Log(9);
    return C.PlayPosition;
  }
  int32_t GetInternalError() override { return Log(10); }
  int32_t Stop() override { return Log(11); }
  int32_t AfterStop() override { return Log(12); }
  int32_t Cleanup() override { return Log(13); }
  int32_t GetNumChannels(int32_t A) override {
    Log(14, A);
    return C.Channels;
  }
  const char* GetChannelName(int32_t A, int32_t B) override {
    Log(15, A, B);
    return B >= 0 && B < C.Channels ? ChannelName(C.ChannelNames, B % 128) : nullptr;
  }
  int32_t GetNumTracks() override { return Log(16); }
  int32_t GetNumSampleRates() override {
    Log(17);
    // Rates ends at its first zero or after four entries: 44100, 48000, 0, 0 counts as 2.
    int32_t N = 0;
    while (N < 4 && C.Rates[N]) ++N;
    return N;
  }
  int32_t GetSampleRate(int32_t N) override {
    Log(18, N);
    return N >= 0 && N < 4 ? C.Rates[N] : 0;
  }
  int32_t IsConst(int32_t A, int32_t B) override {
    Log(19, A, B);
    // The bit above the low byte is set in both answers, so a caller that tests the whole word
    // would take 0x100 for true.
    return C.ConstFields ? 0x101 : 0x100;  // only the low byte counts
  }
  TEASIXfer* GetStdXfer(int32_t A) override {
    Log(20, A);
    return &C.Std;
  }
  int32_t Reserved21() override { return Log(21); }
  int32_t IsSynchronous(int32_t A) override { return Log(22, A); }
  int32_t NotifyDone(int32_t A, int32_t B) override {
    Log(23, A, B);
    // A fixed value instead of Answer, so a test can tell that this slot's own result came
    // through.
    return 77;
  }
  TEASIXfer* GetXfer(int32_t A, int32_t B, int32_t Ch) override {
    Log(24, A, B, Ch);
    return A >= 0 && A < 2 && B == 0 && Ch >= 0 && Ch < 8 ? &C.Xfers[A][Ch] : nullptr;
  }
  int32_t GetXferLength(int32_t A) override { return Log(25, A); }
  int32_t SetSampleRate(int32_t R) override { return Log(26, R); }
  int32_t Reserved27() override { return Log(27); }
  int32_t SetPitch(int32_t P) override { return Log(28, P); }
  int32_t Reserved29() override { return Log(29); }
  int32_t SetRouting(int32_t A, int32_t B, int32_t C2, int32_t D) override { return Log(30, A, B, C2, D); }
  int32_t SetGain(int32_t A, int32_t B, int32_t C2, int32_t D) override { return Log(31, A, B, C2, D); }
  // Bits 8 and 9 are added to the answer: an Answer of 0 comes back as 0x300, whose low byte is
  // still 0.
  int32_t SetupDialog(intptr_t W) override { return Log(32, W) | 0x300; }
};

HRESULT TEasiInner::QueryInterface(REFIID Riid, void** Object) {
  if (Riid == IID_IUnknown) {
    *Object = this;
    AddRef();
    return S_OK;
  }
  // NoDriverInterface lets a test have an object that is created but refuses its driver interface.
  if (Riid == IID_IEASIDriver && !FOwner->C.NoDriverInterface) {
    *Object = static_cast<IEASIDriver*>(FOwner);
    // Counted through the owner, which forwards to the outer object when there is one, as
    // aggregation requires for every interface but the inner unknown.
    FOwner->AddRef();
    return S_OK;
  }
  *Object = nullptr;
  return E_NOINTERFACE;
}

ULONG TEasiInner::Release() {
  const int N = --FRefs;
  // Deleting the owner destroys this member too, so only the local N may be used afterwards.
  if (N == 0) delete FOwner;
  return ULONG(N);
}

// One static factory serves all classes, so its reference counts are constants and it is never
// deleted. Which class it makes depends on the latest successful DllGetClassObject, so
// CreateInstance has to follow the request for its own class.
class TFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID, void** Object) override {
    *Object = this;
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* Outer, REFIID Riid, void** Object) override {
    if (FAsio >= 0) {
      if (Outer) return CLASS_E_NOAGGREGATION;
      auto* D = new TAsio(FAsio);
      const HRESULT R = D->QueryInterface(Riid, Object);
      // Drops the creator's reference: the count goes 1, 2, 1 when the query succeeds, and 1, 0
      // when it fails, which deletes the object.
      D->Release();
      return R;
    }
    auto* D = new TEasi(FEasi, Outer);
    const HRESULT R = D->FInner.QueryInterface(Riid, Object);
    // Released through the inner unknown, because D->Release() would go to the outer object and
    // take away a reference this code does not own.
    D->FInner.Release();
    return R;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  int FAsio = -1, FEasi = -1;
};

TFactory Factory;

}  // namespace

TEST_API HRESULT DllGetClassObject(REFCLSID Clsid, REFIID, void** Object) {
  // Both numbers are set on each request, so the one left from an earlier class cannot steer
  // CreateInstance.
  Factory.FAsio = ClassOf(Clsid, 0x7E5A0000u);
  Factory.FEasi = ClassOf(Clsid, 0x7E5E0000u);
  if (Factory.FAsio < 0 && Factory.FEasi < 0) return CLASS_E_CLASSNOTAVAILABLE;
  *Object = &Factory;
  return S_OK;
}

// N is used unchecked and must be below TestDriverClasses. The pointer stays usable across
// TestDriversReset, which rebuilds the record in place.
TEST_API TTestAsioConfig* TestAsioConfig(int N) { return &AsioConfigs[N]; }
TEST_API TTestEasiConfig* TestEasiConfig(int N) { return &EasiConfigs[N]; }

// Plays the part of the sound card for one block: the halves alternate 0, 1, 0, and the half just
// handed over is returned, or -1 when there are no buffers or no callback.
TEST_API int32_t TestAsioBlock(int N) {
  TTestAsioConfig& C = AsioConfigs[N];
  if (!C.BufferCount || !C.Callbacks.BufferSwitch) return -1;
  const int32_t Half = C.NextHalf;
  C.NextHalf ^= 1;
  C.Callbacks.BufferSwitch(Half, 1);
  // Advanced after the callback, so a position asked for inside it is still the start of the block
  // being filled.
  C.Position += uint64_t(C.BufferFrames);
  return Half;
}

TEST_API int32_t TestEasiBlock(int N, int32_t Xfer) {
  TTestEasiConfig& C = EasiConfigs[N];
  // Without a host the result is -1, but the play position moves on all the same.
  const int32_t R = C.Host ? C.Host->Notify(Xfer) : -1;
  C.PlayPosition += uint32_t(C.Frames);
  return R;
}

// Back to the answers of a new driver (the calls and objects seen are kept count of).
TEST_API void TestDriversReset() {
  for (auto& C : AsioConfigs) {
    // Objects is carried over because drivers still alive will count it down in their destructors;
    // starting from zero would send it negative. The other fields, call counters such as Starts
    // included, return to their initial values.
    const int Objects = C.Objects;
    C.~TTestAsioConfig();
    new (&C) TTestAsioConfig;
    C.Objects = Objects;
  }
  for (auto& C : EasiConfigs) {
    const int Objects = C.Objects;
    C.~TTestEasiConfig();
    // Built in the same storage, so the references held by living drivers still lead to this
    // record.
    new (&C) TTestEasiConfig;
    C.Objects = Objects;
  }
}
