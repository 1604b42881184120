/*
 * Binds the ASIO bridge library at run time and keeps two process-wide lists on top of it: the
 * usable drivers, and one stereo device per pair of their output channels. ASIOUnitInit loads the
 * bridge, fills the driver list, then opens each driver briefly to read its channels into the
 * device list. Later calls go to a device, which passes them to its driver by list position.
 * Drivers count loads and starts, so devices on one driver share a single handle. Each driver Load
 * or Init, even a failed one, must be paired with a Release, and the devices must be destroyed
 * before the drivers.
 */
#include "ASIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/MMString.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "vcl/Forms.h"
#include "win/Library.h"
#include "win/Resources.h"

MM_IMPLEMENT_CLASS(TASIODriver)
MM_IMPLEMENT_CLASS(TASIODrivers)
MM_IMPLEMENT_CLASS(TASIODevice)
MM_IMPLEMENT_CLASS(TASIODevices)

HMODULE ASIOLibrary = nullptr;
const char* ASIOLibraryName = "Pirrow.drv";
// The bridge's entry points are bound all together or not at all: they are null before
// ASIOUnitInit, after ASIOUnitDone, and when the bridge is missing or lacks one of them.
ASIO::TGetNumDevs ASIOGetNumDevs = nullptr;
ASIO::TGetIndexedText ASIOGetKeyName = nullptr;
ASIO::TGetIndexedText ASIOGetDriverName = nullptr;
ASIO::TGetIndexedText ASIOGetDriverPath = nullptr;
ASIO::TGetDriverCLSID ASIOGetDriverCLSID = nullptr;
ASIO::TConvert ASIOConvert = nullptr;
ASIO::TCreate ASIOCreate = nullptr;
ASIO::TFree ASIOFree = nullptr;
ASIO::TLoad ASIOLoad = nullptr;
ASIO::TInit ASIOInit = nullptr;
ASIO::THandleCall ASIOExit = nullptr;
ASIO::THandleCall ASIOStart = nullptr;
ASIO::THandleCall ASIOStop = nullptr;
ASIO::TGetPair ASIOGetChannels = nullptr;
ASIO::TGetPair ASIOGetLatencies = nullptr;
ASIO::TGetBufferSize ASIOGetBufferSize = nullptr;
ASIO::TRateCall ASIOCanSampleRate = nullptr;
ASIO::TGetSampleRate ASIOGetSampleRate = nullptr;
ASIO::TRateCall ASIOSetSampleRate = nullptr;
ASIO::TGetClockSources ASIOGetClockSources = nullptr;
ASIO::TSetClockSource ASIOSetClockSource = nullptr;
ASIO::TGetSamplePosition ASIOGetSamplePosition = nullptr;
ASIO::TGetChannelInfo ASIOGetChannelInfo = nullptr;
ASIO::TCreateBuffers ASIOCreateBuffers = nullptr;
ASIO::THandleCall ASIODisposeBuffers = nullptr;
ASIO::THandleCall ASIOControlPanel = nullptr;
ASIO::THandleCall ASIOOutputReady = nullptr;

// Both lists stay null in a library, where ASIOUnitInit returns early. In a program they exist,
// though empty, even when the bridge could not be loaded.
TASIODrivers* ASIODrivers = nullptr;
TASIODevices* ASIODevices = nullptr;

namespace {

bool UnitStarted = false;

// A preferred block the mixer can work with; a driver's answer beyond it fails its start.
constexpr int32_t MaxBlockFrames = 65536;

template <class T>
bool Bind(T& Proc, const char* Name) {
  Proc = reinterpret_cast<T>(GetProcAddress(ASIOLibrary, Name));
  return Proc != nullptr;
}

// Clears every pointer that BindAll sets, so that none is left pointing into an unloaded library.
// An entry point added to BindAll has to be added here as well.
void UnbindAll() {
  ASIOGetNumDevs = nullptr;
  ASIOGetKeyName = ASIOGetDriverName = ASIOGetDriverPath = nullptr;
  ASIOGetDriverCLSID = nullptr;
  ASIOConvert = nullptr;
  ASIOCreate = nullptr;
  ASIOFree = nullptr;
  ASIOLoad = nullptr;
  ASIOInit = nullptr;
  ASIOExit = ASIOStart = ASIOStop = ASIODisposeBuffers = ASIOControlPanel = ASIOOutputReady = nullptr;
  ASIOGetChannels = ASIOGetLatencies = nullptr;
  ASIOGetBufferSize = nullptr;
  ASIOCanSampleRate = ASIOSetSampleRate = nullptr;
  ASIOGetSampleRate = nullptr;
  ASIOGetClockSources = nullptr;
  ASIOSetClockSource = nullptr;
  ASIOGetSamplePosition = nullptr;
  ASIOGetChannelInfo = nullptr;
  ASIOCreateBuffers = nullptr;
}

bool BindAll() {
  bool Ok = Bind(ASIOGetNumDevs, "ASIOGetNumDevs");
  // The &= does not short-circuit, so the remaining names are still looked up after a miss. A
  // false result can therefore leave some pointers set, which is why the caller runs UnbindAll.
  Ok &= Bind(ASIOGetKeyName, "ASIOGetKeyName");
  Ok &= Bind(ASIOGetDriverName, "ASIOGetDriverName");
  Ok &= Bind(ASIOGetDriverPath, "ASIOGetDriverPath");
  Ok &= Bind(ASIOGetDriverCLSID, "ASIOGetDriverCLSID");
  Ok &= Bind(ASIOConvert, "ASIOConvert");
  Ok &= Bind(ASIOCreate, "ASIOCreate");
  Ok &= Bind(ASIOFree, "ASIOFree");
  Ok &= Bind(ASIOLoad, "ASIOLoad");
  Ok &= Bind(ASIOInit, "ASIOInit");
  Ok &= Bind(ASIOExit, "ASIOExit");
  Ok &= Bind(ASIOStart, "ASIOStart");
  Ok &= Bind(ASIOStop, "ASIOStop");
  Ok &= Bind(ASIOGetChannels, "ASIOGetChannels");
  Ok &= Bind(ASIOGetLatencies, "ASIOGetLatencies");
  Ok &= Bind(ASIOGetBufferSize, "ASIOGetBufferSize");
  Ok &= Bind(ASIOCanSampleRate, "ASIOCanSampleRate");
  Ok &= Bind(ASIOGetSampleRate, "ASIOGetSampleRate");
  Ok &= Bind(ASIOSetSampleRate, "ASIOSetSampleRate");
  Ok &= Bind(ASIOGetClockSources, "ASIOGetClockSources");
  Ok &= Bind(ASIOSetClockSource, "ASIOSetClockSource");
  Ok &= Bind(ASIOGetSamplePosition, "ASIOGetSamplePosition");
  Ok &= Bind(ASIOGetChannelInfo, "ASIOGetChannelInfo");
  Ok &= Bind(ASIOCreateBuffers, "ASIOCreateBuffers");
  Ok &= Bind(ASIODisposeBuffers, "ASIODisposeBuffers");
  Ok &= Bind(ASIOControlPanel, "ASIOControlPanel");
  Ok &= Bind(ASIOOutputReady, "ASIOOutputReady");
  return Ok;
}

// Each driver has its own subkey under the current user's settings, named after the driver.
// BuildDriverList reads the value back and takes a missing one as true.
void WriteEnabled(const std::string& Name, bool Value) {
  RegWriteVariant(HKEY_CURRENT_USER, ASIOSettingsKey + Name, "Enabled", Variant(Value));
}

bool SameClass(const CLSID& A, const CLSID& B) { return std::memcmp(&A, &B, sizeof(CLSID)) == 0; }

// The handle is asked for only when it is already allocated, since reading Handle would otherwise
// create the window. Without an application or a main form the result is null.
HWND MainWindow() {
  TCustomForm* Main = Application ? Application->MainForm() : nullptr;
  return Main && Main->HandleAllocated() ? Main->Handle() : nullptr;
}

bool EndsWith(const std::string& S, const std::string& Tail) {
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// Lists the drivers the bridge reports, leaving out those whose name or class cannot be read,
// those marked as not enabled, those on the skip list, and any whose class id is already listed.
void BuildDriverList() {
  const int32_t N = ASIOGetNumDevs();
  for (int32_t I = 0; I < N; ++I) {
    // Declared outside the try block so that the handler can still name the driver it has to
    // disable.
    std::string Name;
    try {
      char Text[258] = "";
      CLSID Id{};
      if (ASIOGetDriverName(I, Text, sizeof(Text)) != 0 || ASIOGetDriverCLSID(I, &Id) != 0) continue;
      Text[sizeof(Text) - 1] = '\0';
      Name = Text;
      if (!RegReadVariant(HKEY_CURRENT_USER, ASIOSettingsKey + Name, "Enabled", Variant(true)).AsBoolean()) continue;
      if (ASIOSkippedDriver(Name) || Name.empty()) continue;
      bool Listed = false;
      for (int32_t K = 0; K < ASIODrivers->Count(); ++K) Listed |= SameClass(ASIODrivers->Items(K)->ClassId, Id);
      if (Listed) continue;
      auto* D = new TASIODriver;
      // The bridge's own number is kept because it differs from the list position once a driver
      // has been left out: if number 0 is skipped, number 1 sits at position 0. Load passes this
      // number to the bridge, while devices refer to the list position.
      D->Index = I;
      D->Name = Name;
      D->ClassId = Id;
      ASIODrivers->Add(D);
    } catch (...) {
      WriteEnabled(Name, false);
    }
  }
}

// Initialises each driver without callbacks, so no buffers are created, and adds a device for each
// channel pair. The driver is released again, so that a later Open initialises it afresh with real
// callbacks.
void BuildDeviceList() {
  for (int32_t I = 0; I < ASIODrivers->Count(); ++I) {
    TASIODriver* D = ASIODrivers->Items(I);
    try {
      // A driver that brings the program down here stays out at the next start.
      WriteEnabled(D->Name, false);
      if (ASIODrivers->Init(I, nullptr, nullptr)) {
        // An odd last channel gets no device: 5 outputs give K = 0 and 1, that is channels 0/1 and
        // 2/3.
        for (int32_t K = 0; K < D->OutputChannels / 2; ++K) {
          TASIOChannelInfo Info{2 * K, 0, 0, 0, 0, ""};
          const bool Read = ASIOGetChannelInfo(D->Handle, &Info) == 0;
          Info.Name[sizeof(Info.Name) - 1] = '\0';
          auto* Device = new TASIODevice;
          Device->Driver = I;
          Device->FirstChannel = 2 * K;
          Device->Name = ASIODeviceName(D->Name, Read ? Info.Name : nullptr, K);
          ASIODevices->Add(Device);
        }
      }
      // Reached also when Init merely returned false, so a driver that refuses to start, for
      // instance because its hardware is unplugged, is tried again next time. Only a crash or an
      // exception leaves it disabled.
      WriteEnabled(D->Name, true);
      Sleep(100);
      // Needed after a failed Init too, because Init leaves its load counted.
      ASIODrivers->Release(I);
    } catch (...) {
      WriteEnabled(D->Name, false);
    }
  }
}

}  // namespace

// The comparison is made on the upper-cased name, so entries in this table must be in upper case
// to match.
bool ASIOSkippedDriver(const std::string& Name) {
  const std::string Upper = UpperCaseUmlaut(Name);
  for (const char* Skip :
       {"ASIO DIRECTX", "ASIO DIRECTSOUND", "ASIO MULTIMEDIA", "ASIO MME", "ASIO TERRATEC EWS64", "ASIO FOR WAMI BOX"})
    if (Upper.find(Skip) != std::string::npos) return true;
  return false;
}

// Channels are counted from 1 in the names, so K = 0 gives the pair "1+2" and K = 5 gives "11+12".
// The rules are tried in order, and the first that fits decides how the pair is worked into the
// channel's name.
std::string ASIODeviceName(const std::string& DriverName, const char* ChannelName, int32_t K) {
  const std::string Odd = std::to_string(2 * K + 1), Even = std::to_string(2 * K + 2), Pair = Odd + "+" + Even;
  std::string N = ChannelName ? std::string(ChannelName).substr(0, 32) : std::string();
  // An unreadable, empty or plain "Left" name says nothing about the device, so the driver's name
  // stands in, as in "Driver (1+2)".
  if (!ChannelName || N.empty() || UpperCaseUmlaut(N) == "LEFT") return DriverName + " (" + Pair + ")";
  // A number at the end counts whole ("Out 11" is channel 11, not 1).
  if (UpperCaseUmlaut(N).find("MAYA71") == std::string::npos && EndsWith(N, Odd)) return N + "+" + Even;
  // Covers drivers that number their channels from 0: with K = 1, "Out 2" loses its "2" and
  // becomes "Out 3+4".
  const std::string Zero = std::to_string(2 * K);
  if (EndsWith(N, Zero)) return N.substr(0, N.size() - Zero.size()) + Pair;
  const size_t Blank = N.find(' ');
  // Covers a leading number: with K = 0, "1 Analog" becomes "1+2 Analog". A name that fits no rule
  // gets the pair appended, so "Analog" becomes "Analog 1+2".
  if (Blank != std::string::npos && N.substr(0, Blank) == Odd) return Pair + N.substr(Blank);
  return N + " " + Pair;
}

// --- the driver list -------------------------------------------------------------------------

TASIODrivers::~TASIODrivers() {
  for (int32_t I = 0; I < Count(); ++I) {
    TASIODriver* D = FItems[size_t(I)];
    if (D->LoadCount > 0) {
      // Setting the count to 1 makes the single Release below the last one, so the driver is
      // really unloaded however many loads are outstanding.
      D->LoadCount = 1;
      Release(I);
    }
  }
  for (TASIODriver* D : FItems) delete D;
}

TASIODriver* TASIODrivers::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[size_t(Index)];
}

// Only the first load reaches the bridge; later ones just raise the count.
bool TASIODrivers::Load(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TASIODriver* D = FItems[size_t(Index)];
  if (D->LoadCount > 0) {
    ++D->LoadCount;
    return true;
  }
  ASIOCreate(&D->Handle);
  // Counted before the result of ASIOLoad is known, so after a failure the caller's Release still
  // finds a count to drop and frees the handle created above.
  D->LoadCount = 1;
  return ASIOLoad(D->Handle, D->Index) == 0;
}

// Gives back one load. The last one takes the driver down in order: stop it, dispose of its
// buffers, exit, then free the handle. The TASIODriver object stays in the list and can be loaded
// again.
void TASIODrivers::Release(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TASIODriver* D = FItems[size_t(Index)];
  if (D->LoadCount <= 0 || --D->LoadCount > 0) return;
  while (D->StartCount > 0) Stop(Index);
  ASIODisposeBuffers(D->Handle);
  ASIOExit(D->Handle);
  ASIOFree(&D->Handle);
  D->Initialised = false;
  D->InitCount = 0;
}

// Loads the driver and brings it to the point where it can be started. On any failure the load
// stays counted and the caller has to Release it. LastError is set only when the driver refuses to
// initialise or its block size is unusable; other failures leave it as it was.
bool TASIODrivers::Init(int32_t Index, HWND Window, TASIOCallbacks* Callbacks) {
  if (!Load(Index)) return false;
  TASIODriver* D = FItems[size_t(Index)];
  // A second user shares what the first one set up: its Window and Callbacks are ignored, and the
  // buffers are not created again.
  if (D->Initialised) {
    ++D->InitCount;
    return true;
  }
  TASIODriverInfo Info{};
  Info.AsioVersion = 2;
  Info.SystemReference = Window ? Window : MainWindow();
  if (ASIOInit(D->Handle, &Info) != 0) {
    Info.ErrorMessage[sizeof(Info.ErrorMessage) - 1] = '\0';
    LastError = Info.ErrorMessage;
    return false;
  }
  Info.Name[sizeof(Info.Name) - 1] = '\0';
  D->DriverName = Info.Name;
  D->DriverVersion = Info.DriverVersion;
  if (ASIOGetBufferSize(D->Handle, &D->BufferMin, &D->BufferMax, &D->BufferPreferred, &D->BufferGranularity) != 0)
    return false;
  // A block size the mixer cannot work with: refused with a reason, not allocated.
  if (D->BufferPreferred < 1 || D->BufferPreferred > MaxBlockFrames) {
    LastError = Format("The driver's buffer size of %d frames cannot be used", {D->BufferPreferred});
    return false;
  }
  double Rate = 0;
  if (ASIOGetSampleRate(D->Handle, &Rate) != 0) return false;
  if (Rate != 44100) {
    // 44100 is asked for first. A refusal is accepted only if the driver already runs at 48000;
    // one at 96000 that refuses fails here. The rate is then read again, because the driver's
    // answer decides and not the request.
    if (ASIOSetSampleRate(D->Handle, 44100) != 0 && Rate != 48000) return false;
    if (ASIOGetSampleRate(D->Handle, &Rate) != 0 || (Rate != 44100 && Rate != 48000)) return false;
  }
  D->SampleRate = Rate;
  D->OutputReady = ASIOOutputReady(D->Handle) == 0;
  int32_t Inputs = 0, Outputs = 0;
  ASIOGetChannels(D->Handle, &Inputs, &Outputs);
  // The table has room for 100: a driver with more offers its first 100.
  D->OutputChannels = std::clamp(Outputs, 0, ASIOMaxChannels);
  // Buffers are requested for every listed output, not just one device's pair, so another device
  // on the same driver later finds its own buffers in this table.
  for (int32_t C = 0; C < D->OutputChannels; ++C) D->Channels[C] = TASIOBufferInfo{0, C, {nullptr, nullptr}};
  if (Callbacks && ASIOCreateBuffers(D->Handle, D->Channels, D->OutputChannels, D->BufferPreferred, Callbacks) != 0)
    return false;
  D->Initialised = true;
  ++D->InitCount;
  LastError.clear();
  return true;
}

bool TASIODrivers::Start(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TASIODriver* D = FItems[size_t(Index)];
  if (D->LoadCount <= 0 || !D->Initialised) return false;
  if (D->StartCount > 0) {
    D->StartCount = D->StartCount + 1;
    return true;
  }
  // The count is raised only after the driver has started, so a failed start leaves it at 0 and
  // can be retried.
  if (ASIOStart(D->Handle) != 0) return false;
  D->StartCount = 1;
  return true;
}

void TASIODrivers::Stop(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TASIODriver* D = FItems[size_t(Index)];
  if (D->StartCount <= 0) return;
  // Lowered before ASIOStop, so that GetSamplePosition on the buffer-switch thread already answers
  // 0 while the driver is being stopped.
  D->StartCount = D->StartCount - 1;
  if (D->StartCount == 0) ASIOStop(D->Handle);
}

int64_t TASIODrivers::GetSamplePosition(int32_t Index) {
  if (Index < 0 || Index >= Count()) return 0;
  TASIODriver* D = FItems[size_t(Index)];
  if (D->StartCount <= 0) return 0;
  TASIOSamples Position{}, Stamp{};
  if (ASIOGetSamplePosition(D->Handle, &Position, &Stamp) != 0) return 0;
  // The high half is widened before the shift so that its bits are kept: Hi = 1 and Lo = 5 give
  // 4294967301.
  return int64_t((uint64_t(Position.Hi) << 32) | Position.Lo);
}

// Returns the latency in milliseconds, holding a load of its own while it asks. The output latency
// is preferred, and the input latency is used only when the output one is not positive.
int32_t TASIODrivers::GetLatency(int32_t Index) {
  if (!Load(Index)) {
    Release(Index);
    return 0;
  }
  TASIODriver* D = FItems[size_t(Index)];
  int32_t Input = 0, Output = 0;
  ASIOGetLatencies(D->Handle, &Input, &Output);
  const int32_t Frames = Output > 0 ? Output : Input;
  Release(Index);
  // D is still valid after the Release, since only the list's destructor deletes it. At 44100, 441
  // frames give 10 ms; a rate of 0, meaning that no Init has read one yet, gives 0.
  return D->SampleRate > 0 ? int32_t(Round(Frames * 1000.0L / D->SampleRate)) : 0;
}

int32_t TASIODrivers::GetSampleRate(int32_t Index) {
  if (Index < 0 || Index >= Count()) return 0;
  return int32_t(FItems[size_t(Index)]->SampleRate);
}

// --- the device list -------------------------------------------------------------------------

TASIODevices::~TASIODevices() {
  // Close calls into ASIODrivers, so that list must still exist here.
  for (int32_t I = 0; I < Count(); ++I)
    if (FItems[size_t(I)]->Opened) Close(I);
  for (TASIODevice* D : FItems) delete D;
}

TASIODevice* TASIODevices::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[size_t(Index)];
}

// Opens one stereo device: initialises its driver, copies the pair's buffers and checks the sample
// format. A device that is already open is refused without touching the counts, and every later
// failure gives the driver back.
bool TASIODevices::Open(int32_t Index, HWND Window, TASIOCallbacks* Callbacks) {
  if (Index < 0 || Index >= Count()) return false;
  TASIODevice* Dev = FItems[size_t(Index)];
  if (Dev->Opened) return false;
  if (!ASIODrivers->Init(Dev->Driver, Window, Callbacks)) {
    ASIODrivers->Release(Dev->Driver);
    return false;
  }
  TASIODriver* D = ASIODrivers->Items(Dev->Driver);
  // The driver may offer fewer channels now than when the list was built: a device with first
  // channel 2 needs at least 4 outputs.
  bool Ok = Dev->FirstChannel + 1 < D->OutputChannels;
  if (Ok) {
    // Copied only after Init, because creating the buffers is what fills in their addresses.
    Dev->Left = D->Channels[Dev->FirstChannel];
    Dev->Right = D->Channels[Dev->FirstChannel + 1];
    TASIOChannelInfo Info{Dev->FirstChannel, 0, 0, 0, 0, ""};
    Ok = ASIOGetChannelInfo(D->Handle, &Info) == 0;
    Dev->SampleType = Info.SampleType;
    static const int32_t Accepted[] = {0, 1, 2, 8, 11, 16, 17, 18, 24, 25, 26, 27};
    // The earlier Ok must be kept: a failed query can leave the type at its initial 0, which is
    // itself in the table.
    Ok = Ok && std::find(std::begin(Accepted), std::end(Accepted), Info.SampleType) != std::end(Accepted);
  }
  if (!Ok) ASIODrivers->Release(Dev->Driver);
  Dev->Opened = Ok;
  return Ok;
}

void TASIODevices::Close(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TASIODevice* Dev = FItems[size_t(Index)];
  if (!Dev->Opened) return;
  // The device's own start has to be given back first. Release stops the driver only for its last
  // user, so a driver shared with another device would otherwise keep this start counted.
  if (Dev->Started) Stop(Index);
  ASIODrivers->Release(Dev->Driver);
  Dev->Opened = false;
}

bool TASIODevices::Start(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TASIODevice* Dev = FItems[size_t(Index)];
  // Repeated starts return early, so a device adds at most one to its driver's start count,
  // matching the single Stop that Close makes.
  if (Dev->Started) return true;
  const bool Started = ASIODrivers->Start(Dev->Driver);
  Dev->Started = Started;
  return Started;
}

void TASIODevices::Stop(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TASIODevice* Dev = FItems[size_t(Index)];
  if (!Dev->Started) return;
  ASIODrivers->Stop(Dev->Driver);
  Dev->Started = false;
}

int64_t TASIODevices::GetSamplePosition(int32_t Index) {
  if (Index < 0 || Index >= Count() || !FItems[size_t(Index)]->Started) return 0;
  return ASIODrivers->GetSamplePosition(FItems[size_t(Index)]->Driver);
}

int32_t TASIODevices::GetLatency(int32_t Index) {
  return Index >= 0 && Index < Count() ? ASIODrivers->GetLatency(FItems[size_t(Index)]->Driver) : 0;
}

int32_t TASIODevices::GetSampleRate(int32_t Index) {
  return Index >= 0 && Index < Count() ? ASIODrivers->GetSampleRate(FItems[size_t(Index)]->Driver) : 0;
}

// --- the unit ---------------------------------------------------------------------------------

void ASIOUnitInit() {
  if (UnitStarted) return;
  UnitStarted = true;
  // Inside a library the module differs from the main program's, and nothing is set up.
  if (HInstance() != MainInstance()) return;
  ASIODrivers = new TASIODrivers;
  ASIODevices = new TASIODevices;
  // Keeps Windows from showing an error box when the bridge is absent; the previous mode is
  // restored right after the load.
  const UINT Old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ASIOLibrary = LoadLibrary(ASIOLibraryName);
  SetErrorMode(Old);
  if (!ASIOLibrary) return;
  if (!BindAll()) {
    // A bridge without its interface counts as missing.
    FreeLibrary(ASIOLibrary);
    ASIOLibrary = nullptr;
    UnbindAll();
    return;
  }
  if (HasCmdLineSwitch("R") || HasCmdLineSwitch("O")) {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    // This also erases the Enabled marks, so drivers shut out earlier are tried again. It has to
    // happen before BuildDriverList reads them.
    Reg.DeleteKey(ASIOSettingsKey);
  }
  BuildDriverList();
  BuildDeviceList();
}

bool ASIOLoaded() { return ASIOLibrary != nullptr; }

// The order matters: closing devices uses the driver list, releasing drivers calls the bridge, and
// only then can the library go. Resetting UnitStarted lets ASIOUnitInit run again.
void ASIOUnitDone() {
  delete ASIODevices;
  ASIODevices = nullptr;
  delete ASIODrivers;
  ASIODrivers = nullptr;
  if (ASIOLibrary) FreeLibrary(ASIOLibrary);
  ASIOLibrary = nullptr;
  UnbindAll();
  UnitStarted = false;
}
