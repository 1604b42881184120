/*
 * Finds out how many channels an audio device can render by walking the kernel-streaming
 * interfaces that Windows lists. KsLoad binds the library functions, KsEnumFilters turns device
 * interfaces into TKsFilter objects, and KsGetChannelCount keeps the resulting list in FilterList
 * and asks the filter whose name matches. The bindings are global pointers, so KsLoad has to run
 * before KsEnumFilters, which otherwise returns false. KsFreeFilters drops both the list and the
 * bindings, after which a lookup starts from nothing.
 */
#include "KsEnum.h"

#include <cstring>

#include "core/MMUtils.h"
#include "win/Library.h"
#include "win/Registry.h"
#include "win/SysInfo.h"

namespace {

// Null while not loaded. KsLoad tests both first, so repeated calls hold one reference per
// library, which KsUnload gives back with its single FreeLibrary.
HMODULE SetupApiLib = nullptr;
HMODULE KsUserLib = nullptr;

// Null means not built yet. An empty list means the scan found nothing or the libraries did not
// load, and that result stands until KsFreeFilters.
std::vector<std::unique_ptr<TKsFilter>>* FilterList = nullptr;

template <typename T>
void Bind(HMODULE Lib, T& Proc, const char* Name) {
  // A missing library or export stores null, replacing any earlier address.
  Proc = Lib ? reinterpret_cast<T>(GetProcAddress(Lib, Name)) : nullptr;
}

void ClearBindings() {
  KsSetupDiGetClassDevsA = nullptr;
  KsSetupDiDestroyDeviceInfoList = nullptr;
  KsSetupDiEnumDeviceInterfaces = nullptr;
  KsSetupDiGetDeviceInterfaceDetailA = nullptr;
  KsSetupDiOpenDeviceInterfaceRegKey = nullptr;
  KsSetupDiGetDeviceRegistryPropertyA = nullptr;
  KsSetupDiGetDeviceInterfaceAlias = nullptr;
  KsCreatePinProc = nullptr;
}

// KsLoad's result covers KsCreatePin but not the setup functions, so these are checked here before
// a scan calls them.
bool SetupBound() {
  return KsSetupDiGetClassDevsA && KsSetupDiDestroyDeviceInfoList && KsSetupDiEnumDeviceInterfaces &&
         KsSetupDiGetDeviceInterfaceDetailA && KsSetupDiOpenDeviceInterfaceRegKey &&
         KsSetupDiGetDeviceRegistryPropertyA && KsSetupDiGetDeviceInterfaceAlias;
}

std::string ReadText(HKEY Key, const char* Name) {
  char Buffer[260] = {};
  DWORD Type = 0, Size = sizeof(Buffer) - 1;
  if (RegQueryValueEx(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Buffer), &Size) != ERROR_SUCCESS ||
      Type != REG_SZ)
    return "";
  // Registry text may be stored without a terminator, so one byte is held back from the query and
  // the end is set here. A value that does not fit makes the query fail and reads as empty.
  Buffer[std::min<DWORD>(Size, sizeof(Buffer) - 1)] = '\0';
  return Buffer;
}

std::string DeviceProperty(HDEVINFO Set, SP_DEVINFO_DATA* Info, DWORD Property) {
  char Buffer[260] = {};
  DWORD Type = 0;
  // The zeroed buffer, offered one byte short, keeps the text terminated. The type is not checked,
  // so Property has to name a text property.
  if (!KsSetupDiGetDeviceRegistryPropertyA(Set, Info, Property, &Type, reinterpret_cast<BYTE*>(Buffer),
                                           sizeof(Buffer) - 1, nullptr))
    return "";
  return Buffer;
}

// The driver file of a driver key: its "Driver" value under the class keys, in the
// system's drivers folder.
std::string DriverFile(const std::string& DriverKey) {
  if (DriverKey.empty()) return "";
  const std::string Base =
      Win9x ? "SYSTEM\\CurrentControlSet\\Services\\Class\\" : "SYSTEM\\CurrentControlSet\\Control\\Class\\";
  HKEY Key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (Base + DriverKey).c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) return "";
  const std::string Driver = ReadText(Key, "Driver");
  RegCloseKey(Key);
  if (Driver.empty()) return "";
  char Windows[260] = {};
  GetWindowsDirectory(Windows, sizeof(Windows));
  // With the Windows folder C:\WINDOWS and a "Driver" value of card.sys this gives
  // C:\WINDOWS\system32\drivers\card.sys. Whether the file exists is not tested.
  return std::string(Windows) + "\\system32\\drivers\\" + Driver;
}

std::unique_ptr<TKsFilter> MakeFilter(int32_t Kind, const std::string& Path, const std::string& Driver,
                                      const std::string& Service, const std::string& ClassId, const std::string& Name) {
  // A kind without a case of its own yields a plain TKsFilter, whose Kind() is then ksFilterPlain
  // and not the number asked for.
  switch (Kind) {
    case ksFilterTopology: return std::make_unique<TKsTopologyFilter>(Path, Driver, Service, ClassId, Name);
    case ksFilterPCMAudio: return std::make_unique<TPCMAudioFilter>(Path, Driver, Service, ClassId, Name);
    case ksFilterSysAudio: return std::make_unique<TKsSysAudio>(Path, Driver, Service, ClassId, Name);
    case ksFilterSysAudioDevice: return std::make_unique<TKsSysAudioDeviceFilter>(Path, Name);
    default: return std::make_unique<TKsFilter>(Path, Driver, Service, ClassId, Name);
  }
}

}  // namespace

const char* KsSetupApiLibraryName = "setupapi.dll";
const char* KsUserLibraryName = "ksuser.dll";

bool KsLoad() {
  if (!SetupApiLib) SetupApiLib = LoadLibrary(KsSetupApiLibraryName);
  if (!KsUserLib) KsUserLib = LoadLibrary(KsUserLibraryName);
  Bind(SetupApiLib, KsSetupDiGetClassDevsA, "SetupDiGetClassDevsA");
  Bind(SetupApiLib, KsSetupDiDestroyDeviceInfoList, "SetupDiDestroyDeviceInfoList");
  Bind(SetupApiLib, KsSetupDiEnumDeviceInterfaces, "SetupDiEnumDeviceInterfaces");
  Bind(SetupApiLib, KsSetupDiGetDeviceInterfaceDetailA, "SetupDiGetDeviceInterfaceDetailA");
  Bind(SetupApiLib, KsSetupDiOpenDeviceInterfaceRegKey, "SetupDiOpenDeviceInterfaceRegKey");
  Bind(SetupApiLib, KsSetupDiGetDeviceRegistryPropertyA, "SetupDiGetDeviceRegistryPropertyA");
  Bind(SetupApiLib, KsSetupDiGetDeviceInterfaceAlias, "SetupDiGetDeviceInterfaceAlias");
  Bind(KsUserLib, KsCreatePinProc, "KsCreatePin");
  return SetupApiLib && KsUserLib && KsCreatePinProc;
}

void KsUnload() {
  // The pointers go first, so that none is left aimed at code in a library already freed.
  ClearBindings();
  if (SetupApiLib) FreeLibrary(SetupApiLib);
  if (KsUserLib) FreeLibrary(KsUserLib);
  SetupApiLib = nullptr;
  KsUserLib = nullptr;
}

bool KsEnumFilters(std::vector<std::unique_ptr<TKsFilter>>& List, int32_t Kind, const GUID* Categories,
                   int32_t CategoryCount, bool Open, bool Topology, bool Pins) {
  if (!SetupBound() || !Categories || CategoryCount < 1) return false;
  HDEVINFO Set = KsSetupDiGetClassDevsA(&Categories[0], nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (!TKsIrpTarget::IsValidHandle(Set)) return false;
  for (DWORD Index = 0;; ++Index) {
    SP_DEVICE_INTERFACE_DATA Interface{};
    Interface.cbSize = sizeof(Interface);
    // The index has no known upper bound; the first one refused ends the scan.
    if (!KsSetupDiEnumDeviceInterfaces(Set, nullptr, &Categories[0], Index, &Interface)) break;
    SP_DEVINFO_DATA Info{};
    Info.cbSize = sizeof(Info);
    // The detail block of the interface: 525 bytes, its size field that of the fixed part.
    alignas(8) uint8_t Block[525] = {};
    auto* Detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(Block);
    // The fixed part is a 4-byte size and one path character, packed to 5 bytes in the 32-bit ANSI
    // layout. The function checks this value, while the room for the path is passed separately as
    // sizeof(Block).
    Detail->cbSize = 5;
    if (!KsSetupDiGetDeviceInterfaceDetailA(Set, &Interface, Detail, sizeof(Block), nullptr, &Info)) continue;
    Block[sizeof(Block) - 1] = 0;
    const std::string Path = Detail->DevicePath;
    std::string Name, ClassId;
    HKEY Key = KsSetupDiOpenDeviceInterfaceRegKey(Set, &Interface, 0, KEY_READ);
    // Failure is reported as INVALID_HANDLE_VALUE, not as null. Without a key the filter still
    // gets made, with an empty name and class id.
    if (Key && Key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
      Name = ReadText(Key, "FriendlyName");
      ClassId = ReadText(Key, "CLSID");
      RegCloseKey(Key);
    }
    const std::string Service = DeviceProperty(Set, &Info, SPDRP_SERVICE);
    const std::string Driver = DriverFile(DeviceProperty(Set, &Info, SPDRP_DRIVER));
    // Further categories: the interface must be known under each of them.
    bool Aliased = true;
    for (int32_t C = 1; C < CategoryCount && Aliased; ++C) {
      SP_DEVICE_INTERFACE_DATA Alias{};
      Alias.cbSize = sizeof(Alias);
      // An alias that is registered but not active, or marked removed, does not count. With one
      // category the loop never runs and the interface passes.
      Aliased = KsSetupDiGetDeviceInterfaceAlias(Set, &Interface, &Categories[C], &Alias) &&
                (Alias.Flags & SPINT_ACTIVE) && !(Alias.Flags & SPINT_REMOVED);
    }
    if (!Aliased) continue;
    std::unique_ptr<TKsFilter> Filter = MakeFilter(Kind, Path, Driver, Service, ClassId, Name);
    // The instance is the position in the device set, so skipped interfaces leave gaps in the
    // numbering.
    Filter->SetInstance(int32_t(Index));
    bool Ok = true;
    // Both reads need an open handle, so asking for either one opens the filter even when Open is
    // false.
    if (Open || Topology || Pins) {
      Ok = Filter->Open();
      if (Ok && Topology) Ok = Filter->ReadTopology();
      if (Ok && Pins) Ok = Filter->EnumeratePins();
    }
    // A filter that failed a step is destroyed at the end of this pass, which also closes its
    // handle. The function still returns true, even with nothing appended.
    if (Ok) List.push_back(std::move(Filter));
  }
  KsSetupDiDestroyDeviceInfoList(Set);
  return true;
}

int32_t KsFilterChannelCount(const TPCMAudioFilter& Filter) {
  // The first combination with an answer wins, not the largest: 2 channels at 44100 Hz and 16 bits
  // are returned even if 48000 Hz and 24 bits would give 8.
  for (ULONG Rate : {44100u, 48000u})
    for (ULONG Bits : {16u, 24u, 32u}) {
      const int32_t Channels = Filter.ChannelCount(Rate, Bits);
      if (Channels > 0) return Channels;
    }
  return 0;
}

int32_t KsGetChannelCount(const std::string& Description) {
  try {
    if (!FilterList) {
      // The list is set before loading is tried, so a failed load is remembered as an empty list
      // and later lookups return 0 without trying again.
      FilterList = new std::vector<std::unique_ptr<TKsFilter>>;
      if (KsLoad()) KsEnumFilters(*FilterList, ksFilterPCMAudio, &KSCATEGORY_RENDER, 1, true, false, true);
    }
    TPCMAudioFilter* Filter = nullptr;
    for (const auto& F : *FilterList)
      if (F->Kind() == ksFilterPCMAudio && F->FriendlyName().find(Description) != std::string::npos) {
        // The cast relies on the Kind test above: ksFilterPCMAudio is set by the TPCMAudioFilter
        // constructor. The list keeps ownership.
        Filter = static_cast<TPCMAudioFilter*>(F.get());
        break;
      }
    return Filter ? KsFilterChannelCount(*Filter) : 0;
  } catch (...) {
    return 0;
  }
}

void KsFreeFilters() {
  delete FilterList;
  FilterList = nullptr;
  KsUnload();
}
