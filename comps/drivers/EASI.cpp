/*
 * Binds a driver library by name at run time, lists the drivers it reports and offers each
 * driver's output channels in stereo pairs as devices. Device calls pass through TEASIDevices to
 * the shared TEASIDriver record, whose load, prepare and start counts let several pairs use one
 * driver handle. The expected order is Open, Prepare, Start, a Transfer per block, Stop, Close.
 * Blocks arrive as interleaved 16-bit stereo and leave as one strided channel per side in the
 * sample type the driver asks for. Both lists are filled once, by EASIUnitInit.
 */
#include "EASI.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/MMString.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "win/Library.h"
#include "win/Resources.h"

MM_IMPLEMENT_CLASS(TEASIDriver)
MM_IMPLEMENT_CLASS(TEASIDrivers)
MM_IMPLEMENT_CLASS(TEASIDevice)
MM_IMPLEMENT_CLASS(TEASIDevices)

HMODULE EASILibrary = nullptr;
const char* EASILibraryName = "Yssamor.drv";
// The cells from here on are null until EASIUnitInit binds them, and they are bound all together
// or not at all, so EASILoaded answers for every one of them.
EASI::TGetNumDevs EASIGetNumDevs = nullptr;
EASI::TGetIndexedText EASIGetKeyName = nullptr;
EASI::TGetIndexedText EASIGetDriverName = nullptr;
EASI::TGetIndexedText EASIGetDriverPath = nullptr;
EASI::TGetDriverCLSID EASIGetDriverCLSID = nullptr;
EASI::TCreate EASICreate = nullptr;
EASI::TFree EASIFree = nullptr;
EASI::TLoad EASILoad = nullptr;
EASI::TInit EASIInit = nullptr;
EASI::TCall0 EASIExit = nullptr;
EASI::TCall2 EASIBeforeStart = nullptr;
EASI::TCall0 EASIGetReady = nullptr;
EASI::TCall0 EASIStart = nullptr;
EASI::TCall0 EASIStop = nullptr;
EASI::TCall0 EASIAfterStop = nullptr;
EASI::TCall0 EASICleanup = nullptr;
EASI::TCall1 EASISetPlayPosition = nullptr;
EASI::TGetPlayPosition EASIGetPlayPosition = nullptr;
EASI::TCall1 EASIGetNumChannels = nullptr;
EASI::TGetChannelName EASIGetChannelName = nullptr;
EASI::TCall0 EASIGetNumTracks = nullptr;
EASI::TCall0 EASIGetNumSampleRates = nullptr;
EASI::TCall1 EASIGetSampleRate = nullptr;
EASI::TCall2 EASIIsConst = nullptr;
EASI::TGetStdXfer EASIGetStdXfer = nullptr;
EASI::TCall0 EASIGetVersion = nullptr;
EASI::TCall1 EASIIsSynchronous = nullptr;
EASI::TCall2 EASIGetStreamPosition = nullptr;
EASI::TCall2 EASINotifyDone = nullptr;
EASI::TGetXfer EASIGetXfer = nullptr;
EASI::TCall1 EASIGetXferLength = nullptr;
EASI::TCall1 EASISetSampleRate = nullptr;
EASI::TCall1 EASISetPitch = nullptr;
EASI::TCall4 EASISetRouting = nullptr;
EASI::TCall4 EASISetGain = nullptr;
EASI::TSetupDialog EASISetupDialog = nullptr;
EASI::TCall0 EASIGetInternalError = nullptr;

// Null until EASIUnitInit creates them; without the library they exist but stay empty.
TEASIDrivers* EASIDrivers = nullptr;
TEASIDevices* EASIDevices = nullptr;

namespace {

// Keeps EASIUnitInit to one run until EASIUnitDone resets it.
bool UnitStarted = false;
// The largest standard transfer Init accepts, in frames.
constexpr int32_t MaxBlockFrames = 65536;

// Pairs a procedure cell with the export that fills it.
struct TBinding {
  void** Proc;
  const char* Name;
};

// The cell's own name, turned into a string, is the export looked up, so renaming a cell breaks
// its binding.
#define MM_EASI(Name) \
  { reinterpret_cast<void**>(&Name), #Name }
// clang-format off
const TBinding Bindings[] = {
    MM_EASI(EASIGetNumDevs),        MM_EASI(EASIGetKeyName),      MM_EASI(EASIGetDriverName),
    MM_EASI(EASIGetDriverPath),     MM_EASI(EASIGetDriverCLSID),  MM_EASI(EASICreate),
    MM_EASI(EASIFree),              MM_EASI(EASILoad),            MM_EASI(EASIInit),
    MM_EASI(EASIExit),              MM_EASI(EASIBeforeStart),     MM_EASI(EASIGetReady),
    MM_EASI(EASIStart),             MM_EASI(EASIStop),            MM_EASI(EASIAfterStop),
    MM_EASI(EASICleanup),           MM_EASI(EASISetPlayPosition), MM_EASI(EASIGetPlayPosition),
    MM_EASI(EASIGetNumChannels),    MM_EASI(EASIGetChannelName),  MM_EASI(EASIGetNumTracks),
    MM_EASI(EASIGetNumSampleRates), MM_EASI(EASIGetSampleRate),   MM_EASI(EASIIsConst),
    MM_EASI(EASIGetStdXfer),        MM_EASI(EASIGetVersion),      MM_EASI(EASIIsSynchronous),
    MM_EASI(EASIGetStreamPosition), MM_EASI(EASINotifyDone),      MM_EASI(EASIGetXfer),
    MM_EASI(EASIGetXferLength),     MM_EASI(EASISetSampleRate),   MM_EASI(EASISetPitch),
    MM_EASI(EASISetRouting),        MM_EASI(EASISetGain),         MM_EASI(EASISetupDialog),
    MM_EASI(EASIGetInternalError),
};
// clang-format on
#undef MM_EASI

// The flag outlives the process: a driver left at false is passed over by BuildDriverList at the
// next start.
void WriteEnabled(const std::string& Name, bool Value) {
  RegWriteVariant(HKEY_CURRENT_USER, EASISettingsKey + Name, "Enabled", Variant(Value));
}

bool SameClass(const CLSID& A, const CLSID& B) { return std::memcmp(&A, &B, sizeof(CLSID)) == 0; }

// Lists the enabled drivers without loading them. A driver whose query fails is passed over, and
// one that throws is also disabled for later runs.
void BuildDriverList() {
  const int32_t N = EASIGetNumDevs();
  for (int32_t I = 0; I < N; ++I) {
    // Declared outside the try so that the handler can still name the driver.
    std::string Name;
    try {
      char Text[258] = "";
      CLSID Id{};
      if (EASIGetDriverName(I, Text, sizeof(Text)) != 0 || EASIGetDriverCLSID(I, &Id) != 0) continue;
      // Ends the text even if the driver filled the whole buffer.
      Text[sizeof(Text) - 1] = '\0';
      Name = Text;
      if (!RegReadVariant(HKEY_CURRENT_USER, EASISettingsKey + Name, "Enabled", Variant(true)).AsBoolean()) continue;
      if (EASISkippedDriver(Name) || Name.empty()) continue;
      // Of several entries with the same class id only the first is listed.
      bool Listed = false;
      for (int32_t K = 0; K < EASIDrivers->Count(); ++K) Listed |= SameClass(EASIDrivers->Items(K)->ClassId, Id);
      if (Listed) continue;
      auto* D = new TEASIDriver;
      // The library's own number. It can differ from the position in EASIDrivers because skipped
      // entries leave gaps; Load hands it to the library, while callers use the list position.
      D->Index = I;
      D->Name = Name;
      D->ClassId = Id;
      EASIDrivers->Add(D);
    } catch (...) {
      WriteEnabled(Name, false);
    }
  }
}

// Initialises each listed driver once to learn its channels, then lets it go again, so that a
// later Open can initialise it with a real callback.
void BuildDeviceList() {
  for (int32_t I = 0; I < EASIDrivers->Count(); ++I) {
    TEASIDriver* D = EASIDrivers->Items(I);
    try {
      // Written before the driver is touched: if it brings the process down, the flag stays false
      // and the next start leaves it out.
      WriteEnabled(D->Name, false);
      if (EASIDrivers->Init(I, nullptr)) {
        // An odd last channel gets no device: 5 channels give the pairs starting at 0 and 2.
        for (int32_t K = 0; K < D->OutputChannels / 2; ++K) {
          char Text[32] = "";
          // The pair is named after its first channel; when the name can't be read, EASIDeviceName
          // falls back to numbers.
          const bool Read = EASIGetChannelName(D->Handle, 0, 2 * K, Text) == 0;
          Text[sizeof(Text) - 1] = '\0';
          auto* Device = new TEASIDevice;
          Device->Driver = I;
          Device->FirstChannel = 2 * K;
          Device->Name = EASIDeviceName(D->Name, Read ? Text : nullptr, K);
          EASIDevices->Add(Device);
        }
      }
      WriteEnabled(D->Name, true);
      DelayMs(100, true);
      // Due after a failed Init too, because Load has counted the reference by then.
      EASIDrivers->Release(I);
    } catch (...) {
      WriteEnabled(D->Name, false);
    }
  }
}

// The stride counts elements of T, not bytes. Block already points at the wanted side, so every
// second sample belongs to it.
template <typename T>
void WriteSamples(const TEASIXfer& X, const int16_t* Block, int32_t Frames, double FullScale) {
  T* Out = static_cast<T*>(X.Buffer);
  const int64_t Stride = X.Stride;
  for (int32_t K = 0; K < Frames; ++K) Out[K * Stride] = T(EASIScaleSample(Block[2 * K], FullScale, X.Type));
}

// Floating-point targets are neither rounded nor limited: at a full scale of 1.0, -32768 comes out
// slightly below -1.
template <typename T>
void WriteFloats(const TEASIXfer& X, const int16_t* Block, int32_t Frames, double Scale) {
  T* Out = static_cast<T*>(X.Buffer);
  const int64_t Stride = X.Stride;
  for (int32_t K = 0; K < Frames; ++K) Out[K * Stride] = T(Block[2 * K] * Scale);
}

}  // namespace

// Matches anywhere in the name, regardless of case.
bool EASISkippedDriver(const std::string& Name) {
  const std::string Upper = UpperCaseUmlaut(Name);
  for (const char* Skip : {"EASI DIRECTX", "EASI MULTIMEDIA", "EASI DIRECTSOUND", "EASI MME"})
    if (Upper.find(Skip) != std::string::npos) return true;
  return false;
}

// Works the second channel's number into the first channel's name. For K = 1, "Out 3" becomes "Out
// 3+4", "3 Line" becomes "3+4 Line", and a missing name gives the driver name with "(3+4)". Other
// names are returned unchanged.
std::string EASIDeviceName(const std::string& DriverName, const char* ChannelName, int32_t K) {
  const std::string Odd = std::to_string(2 * K + 1), Pair = Odd + "+" + std::to_string(2 * K + 2);
  if (!ChannelName) return DriverName + " (" + Pair + ")";
  const std::string N = ChannelName;
  if (N.size() >= Odd.size() && N.compare(N.size() - Odd.size(), Odd.size(), Odd) == 0)
    return N + "+" + std::to_string(2 * K + 2);
  if (N.compare(0, Odd.size() + 1, Odd + " ") == 0) return Pair + N.substr(Odd.size());
  return N;
}

// Maps 32767 to FullScale and limits the result to the target type. For 8 bits with a full scale
// of 128, 32767 gives 128 and is cut to 127; 16384 gives 64. Types other than the two small ones
// get the 32-bit range.
int64_t EASIScaleSample(int32_t Sample, double FullScale, int32_t Type) {
  const long double V = static_cast<long double>(Sample) * FullScale / 32767.0L;
  int64_t Low = -2147483648LL, High = 2147483647LL;
  if (Type == EASITypeInt8) Low = -128, High = 127;
  if (Type == EASITypeInt16) Low = -32768, High = 32767;
  // Written as a negated comparison because every ordered comparison with NaN is false; NaN must
  // not reach the integer conversion.
  if (!(V >= Low)) return Low;  // also NaN
  if (V > High) return High;
  return std::clamp<int64_t>(int64_t(Round(V)), Low, High);
}

// --- the driver list -------------------------------------------------------------------------

TEASIDrivers::~TEASIDrivers() {
  // Setting the count to 1 makes a single Release the last one, however many holders remain, so
  // the handle is freed before its record is deleted.
  for (int32_t I = 0; I < Count(); ++I)
    if (FItems[size_t(I)]->LoadCount > 0) {
      FItems[size_t(I)]->LoadCount = 1;
      Release(I);
    }
  for (TEASIDriver* D : FItems) delete D;
}

// Throws on a bad index, where the other methods of the list return false, 0 or nothing.
TEASIDriver* TEASIDrivers::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[size_t(Index)];
}

// Only the first load creates the handle; later ones just count. Each needs its own Release.
bool TEASIDrivers::Load(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TEASIDriver* D = FItems[size_t(Index)];
  if (D->LoadCount > 0) {
    ++D->LoadCount;
    return true;
  }
  EASICreate(&D->Handle);
  // Counted before the result is known, so that a Release after a failed load still frees the
  // handle.
  D->LoadCount = 1;
  return EASILoad(D->Handle, D->Index) == 0;
}

void TEASIDrivers::Release(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TEASIDriver* D = FItems[size_t(Index)];
  // Anything but the last reference ends here, and a surplus Release is ignored.
  if (D->LoadCount <= 0 || --D->LoadCount > 0) return;
  D->StartCount = 0;
  D->PrepareCount = 0;
  D->Initialised = false;
  EASIStop(D->Handle);
  EASIAfterStop(D->Handle);
  EASICleanup(D->Handle);
  EASIFree(&D->Handle);
}

// Takes a load reference on each call with a valid index, whatever the result, so the caller must
// Release after a failure as well. The callback reaches the driver only on the first successful
// pass; later callers share that one.
bool TEASIDrivers::Init(int32_t Index, TEASICallback Callback) {
  if (!Load(Index)) return false;
  TEASIDriver* D = FItems[size_t(Index)];
  if (D->Initialised) return true;
  if (EASIInit(D->Handle, Callback) != 0) return false;
  D->Version = EASIGetVersion(D->Handle);
  if (D->Version <= 0) return false;
  // A driver without a standard transfer (or with blocks the mixer cannot take) is not used.
  const TEASIXfer* Std = EASIGetStdXfer(D->Handle, 0);
  if (!Std || Std->Frames < 1 || Std->Frames > MaxBlockFrames) return false;
  D->TransferFrames = Std->Frames;
  // Only the low byte of the answer counts; a zero there for any of the four fields rejects the
  // driver.
  for (int32_t Field : {8, 12, 16, 20})
    if ((EASIIsConst(D->Handle, 0, Field) & 0xFF) == 0) return false;
  const int32_t Rates = EASIGetNumSampleRates(D->Handle);
  bool Chosen = false;
  // The rate must appear in the driver's own list before it is set; a driver that doesn't offer
  // 44100 Hz is rejected.
  for (int32_t N = 0; N < Rates && !Chosen; ++N)
    if (EASIGetSampleRate(D->Handle, N) == 44100) {
      if (EASISetSampleRate(D->Handle, 44100) != 0) return false;
      Chosen = true;
    }
  if (!Chosen) return false;
  // A negative answer counts as no channels.
  D->OutputChannels = std::max(EASIGetNumChannels(D->Handle, 0), 0);
  D->Initialised = true;
  return true;
}

// Only the first call prepares the driver. A failure leaves the count at 0, so the next call tries
// again.
bool TEASIDrivers::Prepare(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TEASIDriver* D = FItems[size_t(Index)];
  if (D->PrepareCount > 0) {
    ++D->PrepareCount;
    return true;
  }
  EASISetPlayPosition(D->Handle, 0);
  if (EASIBeforeStart(D->Handle, -1, 0) != 0 || EASIGetReady(D->Handle) != 0) return false;
  D->PrepareCount = 1;
  return true;
}

// The first start reaches the driver; further ones only count, so a second device joins a running
// position instead of resetting it.
bool TEASIDrivers::Start(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TEASIDriver* D = FItems[size_t(Index)];
  if (D->StartCount > 0) {
    D->StartCount = D->StartCount + 1;
    return true;
  }
  // Cleared before the driver runs, so that positions count from this start.
  D->PlayPosition = 0;
  if (EASIStart(D->Handle) != 0) return false;
  D->StartCount = 1;
  return true;
}

void TEASIDrivers::Stop(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TEASIDriver* D = FItems[size_t(Index)];
  if (D->StartCount <= 0) return;
  D->StartCount = D->StartCount - 1;
  if (D->StartCount == 0) {
    EASIStop(D->Handle);
    EASIAfterStop(D->Handle);
    // Set to 0 rather than counted down: the stop ends the preparation for every device on the
    // driver, and Prepare must run again before the next start.
    D->PrepareCount = 0;
  }
}

// Extends the driver's 32-bit counter to 64 bits. It must be read at least once per 2^32 counts,
// or a full turn is lost. A failed reading returns the last known position.
int64_t TEASIDrivers::GetSamplePosition(int32_t Index) {
  if (Index < 0 || Index >= Count()) return 0;
  TEASIDriver* D = FItems[size_t(Index)];
  if (D->StartCount <= 0) return 0;
  uint32_t Now = 0;
  if (EASIGetPlayPosition(D->Handle, &Now) != 0) return int64_t(D->PlayPosition.load());
  // The low 32 bits of the running position are the last reading: the difference
  // modulo 2^32 moves it on.
  uint64_t Old = D->PlayPosition.load();
  uint64_t New;
  do {
    // With Old at 4294967280 and Now at 16 the difference wraps to 32, giving 4294967312, which is
    // 2^32 + 16. If another thread changed the position meanwhile, the exchange reloads Old and
    // the sum is made anew.
    New = Old + uint32_t(Now - uint32_t(Old));
  } while (!D->PlayPosition.compare_exchange_weak(Old, New));
  return int64_t(New);
}

// Index is the driver's place in this list, not a device's.
void TEASIDrivers::NotifyDone(int32_t Index, int32_t Xfer) {
  if (Index < 0 || Index >= Count()) return;
  TEASIDriver* D = FItems[size_t(Index)];
  EASINotifyDone(D->Handle, Xfer, 0);
  EASINotifyDone(D->Handle, Xfer, 1);
}

// --- the device list -------------------------------------------------------------------------

TEASIDevices::~TEASIDevices() {
  // Close goes through EASIDrivers, so that list must outlive this one.
  for (int32_t I = 0; I < Count(); ++I)
    if (FItems[size_t(I)]->Opened) Close(I);
  for (TEASIDevice* D : FItems) delete D;
}

TEASIDevice* TEASIDevices::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[size_t(Index)];
}

// A device can be opened once at a time; a second Open fails without touching the driver's count.
bool TEASIDevices::Open(int32_t Index, TEASICallback Callback) {
  if (Index < 0 || Index >= Count()) return false;
  TEASIDevice* Dev = FItems[size_t(Index)];
  if (Dev->Opened) return false;
  // The pair's second channel is checked against the count just read, which may differ from the
  // one seen when the list was built: a pair starting at 2 needs at least 4 channels.
  if (!EASIDrivers->Init(Dev->Driver, Callback) ||
      Dev->FirstChannel + 1 >= EASIDrivers->Items(Dev->Driver)->OutputChannels) {
    EASIDrivers->Release(Dev->Driver);
    return false;
  }
  Dev->Opened = true;
  return true;
}

void TEASIDevices::Close(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TEASIDevice* Dev = FItems[size_t(Index)];
  if (!Dev->Opened) return;
  // Gives back the device's start before its load reference, keeping the driver's counts in step.
  if (Dev->Started) Stop(Index);
  EASIDrivers->Release(Dev->Driver);
  Dev->Opened = false;
}

bool TEASIDevices::Prepare(int32_t Index) {
  return Index >= 0 && Index < Count() && EASIDrivers->Prepare(FItems[size_t(Index)]->Driver);
}

// The Started flag limits each device to one count on the driver, however often it is started.
bool TEASIDevices::Start(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TEASIDevice* Dev = FItems[size_t(Index)];
  if (Dev->Started) return true;
  const bool Started = EASIDrivers->Start(Dev->Driver);
  Dev->Started = Started;
  return Started;
}

void TEASIDevices::Stop(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TEASIDevice* Dev = FItems[size_t(Index)];
  if (!Dev->Started) return;
  EASIDrivers->Stop(Dev->Driver);
  Dev->Started = false;
}

// Devices on the same driver share one position; a device that isn't started reports 0 even while
// the driver runs for another.
int64_t TEASIDevices::GetSamplePosition(int32_t Index) {
  if (Index < 0 || Index >= Count() || !FItems[size_t(Index)]->Started) return 0;
  return EASIDrivers->GetSamplePosition(FItems[size_t(Index)]->Driver);
}

// Index must be valid, as it isn't checked here, and Block must hold 2 * Frames samples.
void TEASIDevices::Transfer(int32_t Index, int32_t Xfer, const int16_t* Block, int32_t Frames) {
  TEASIDevice* Dev = FItems[size_t(Index)];
  TEASIDriver* D = EASIDrivers->Items(Dev->Driver);
  for (int32_t Side = 0; Side < 2; ++Side) {
    const TEASIXfer* X = EASIGetXfer(D->Handle, Xfer, 0, Dev->FirstChannel + Side);
    // A transfer the driver does not give, or gives shorter, is written as far as it goes.
    if (!X || !X->Buffer || X->Stride < 1) continue;
    const int32_t N = std::min(Frames, X->Frames);
    // Shifts the start so that index 2 * K meets this side: for side 1, frame 2 reads Block[5].
    const int16_t* From = Block + Side;
    switch (X->Type) {
      case EASITypeInt8: WriteSamples<int8_t>(*X, From, N, X->FullScale); break;
      case EASITypeInt16: WriteSamples<int16_t>(*X, From, N, X->FullScale); break;
      case EASITypeInt32: WriteSamples<int32_t>(*X, From, N, X->FullScale); break;
      // The scale is worked out once per block, since no limiting is needed per sample.
      case EASITypeFloat32: WriteFloats<float>(*X, From, N, X->FullScale / 32767.0); break;
      case EASITypeFloat64: WriteFloats<double>(*X, From, N, X->FullScale / 32767.0); break;
      default: break;
    }
  }
}

// --- the unit ---------------------------------------------------------------------------------

void EASIUnitInit() {
  if (UnitStarted) return;
  // Set before the early returns, so an attempt that fails isn't repeated by a later call.
  UnitStarted = true;
  // When the two instances differ, nothing is loaded and both lists stay null.
  if (HInstance() != MainInstance()) return;
  EASIDrivers = new TEASIDrivers;
  EASIDevices = new TEASIDevices;
  // Keeps Windows from showing an error box when the library is absent; the former mode is
  // restored right after.
  const UINT Old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EASILibrary = LoadLibrary(EASILibraryName);
  SetErrorMode(Old);
  if (!EASILibrary) return;
  bool Ok = true;
  for (const TBinding& B : Bindings) {
    *B.Proc = reinterpret_cast<void*>(GetProcAddress(EASILibrary, B.Name));
    Ok &= *B.Proc != nullptr;
  }
  // One missing export rejects the whole library. The cells are cleared because those already
  // bound would point into unloaded code.
  if (!Ok) {
    FreeLibrary(EASILibrary);
    EASILibrary = nullptr;
    for (const TBinding& B : Bindings) *B.Proc = nullptr;
    return;
  }
  // Must come before the lists are built: deleting the settings also drops the stored Enabled
  // flags, so drivers shut out earlier are tried again.
  if (HasCmdLineSwitch("R") || HasCmdLineSwitch("O")) {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    Reg.DeleteKey(EASISettingsKey);
  }
  // The driver list comes first, as the devices refer to drivers by their position in it.
  BuildDriverList();
  BuildDeviceList();
}

bool EASILoaded() { return EASILibrary != nullptr; }

// The order matters: closing devices needs the driver list, and releasing drivers calls into the
// library, which is therefore freed last.
void EASIUnitDone() {
  delete EASIDevices;
  EASIDevices = nullptr;
  delete EASIDrivers;
  EASIDrivers = nullptr;
  if (EASILibrary) FreeLibrary(EASILibrary);
  EASILibrary = nullptr;
  for (const TBinding& B : Bindings) *B.Proc = nullptr;
  // Lets EASIUnitInit run again from the beginning.
  UnitStarted = false;
}
