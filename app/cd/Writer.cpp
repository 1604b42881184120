// The binding of the CD recording library and the list of CD recorders.
#include "cd/Writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "titles/Global.h"
#include "win/Library.h"
#include "win/Log.h"
#include "win/Registry.h"
#include "win/Windows.h"

namespace brannock {
// MM_WRITER_EXPORTS applies the macro it is given to each name of the export list. It is expanded
// in turn to define, count, clear and bind, so a name added to the list gets all four. Each
// pointer takes its type from the global declaration of the same name and starts null.
#define MM_WRITER_DEFINE(Name) decltype(&::Name) Name = nullptr;
MM_WRITER_EXPORTS(MM_WRITER_DEFINE)
#undef MM_WRITER_DEFINE
}  // namespace brannock

#define MM_WRITER_COUNT(Name) +1
static_assert(0 MM_WRITER_EXPORTS(MM_WRITER_COUNT) == 79, "the program binds 79 of the library's exports");
#undef MM_WRITER_COUNT

bool WriterLibLoaded = false;
CDRADAPTER WriterAdapter = nullptr;
std::vector<std::unique_ptr<TWriterDevice>> WriterDevices;

namespace {

HMODULE WriterLibrary = nullptr;

void ClearBindings() {
#define MM_WRITER_CLEAR(Name) brannock::Name = nullptr;
  MM_WRITER_EXPORTS(MM_WRITER_CLEAR)
#undef MM_WRITER_CLEAR
}

// Binds every name; the first one missing is named in Missing.
bool BindAll(HMODULE Module, std::string& Missing) {
// The name is turned into the string asked for, so the list must spell it as the library exports
// it. Binding goes on after a miss, which leaves a mixed set for the caller to clear.
#define MM_WRITER_BIND(Name)                                                                  \
  brannock::Name = reinterpret_cast<decltype(brannock::Name)>(GetProcAddress(Module, #Name)); \
  if (!brannock::Name && Missing.empty()) Missing = #Name;
  MM_WRITER_EXPORTS(MM_WRITER_BIND)
#undef MM_WRITER_BIND
  return Missing.empty();
}

// A registry value's text: strings as they are, at most 1024 bytes.
std::string RegString(HKEY Key, const char* Name) {
  char buffer[1025] = {};
  // One byte less than the zeroed buffer, so the text ends even when the stored value has no
  // terminator. A value over 1024 bytes makes the query fail and reads as empty.
  DWORD size = sizeof buffer - 1, type = 0;
  if (RegQueryValueEx(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return "";
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
  return std::string(buffer, strnlen(buffer, std::min<size_t>(size, sizeof buffer - 1)));
}

bool ContainsText(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// Whether an instance path ("...\<adapter>&<target>&<lun>") names that target and LUN.
bool InstanceAddressIs(const std::string& Path, int32_t Lun, int32_t Target) {
  // Target 3 and LUN 0 give "&3&0". The leading & keeps target 13 from matching, as its path ends
  // in "&13&0".
  std::string tail = "&" + std::to_string(Target) + "&" + std::to_string(Lun);
  return Path.size() > tail.size() && Path.compare(Path.size() - tail.size(), tail.size(), tail) == 0;
}

// Walks the mounted devices for a letter from D to Z whose device path is a known CD-ROM instance
// at this address and whose friendly name holds the model. The first match ends the loop; '?'
// means none.
char FindLetterNT(const std::string& Vendor, const std::string& Product, int32_t Lun, int32_t Target) {
  const std::string model =
      TrimFixedString(Vendor.c_str(), Vendor.size()) + " " + TrimFixedString(Product.c_str(), Product.size());
  HKEY mounted = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\MountedDevices", 0, KEY_READ, &mounted) != ERROR_SUCCESS) return '?';
  char result = '?';
  for (DWORD i = 0; result == '?'; ++i) {
    char value[1025];
    BYTE data[2050];
    DWORD valueSize = sizeof value - 1, dataSize = sizeof data, type = 0;
    LONG r = RegEnumValue(mounted, i, value, &valueSize, nullptr, &type, data, &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;
    std::string name(value, valueSize);
    size_t at = name.find("\\DosDevices\\");
    if (at == std::string::npos || at + 12 >= name.size()) continue;
    char letter = char(std::toupper(static_cast<unsigned char>(name[at + 12])));
    if (letter < 'D' || letter > 'Z') continue;
    std::u16string wide;
    for (DWORD k = 0; k + 1 < dataSize; k += 2) wide += char16_t(data[k] | (data[k + 1] << 8));
    std::string text = Utf16ToUtf8(wide);
    size_t link = text.find("\\??\\");
    // The device-interface suffix ("#" and a braced GUID, 39 characters) is cut off.
    if (link == std::string::npos || text.size() < link + 4 + 39) continue;
    std::string path = text.substr(link + 4, text.size() - (link + 4) - 39);
    std::replace(path.begin(), path.end(), '#', '\\');
    // A slash in the product name can stand as a backslash in the path by now and would split the
    // key name. With "CD-R/RW X" the path is searched for "CD-R\RW_X", which becomes "CD-R/RW_X".
    size_t slash = Product.find('/');
    if (slash != std::string::npos) {
      std::string copy = Product;
      copy[slash] = '\\';
      std::replace(copy.begin(), copy.end(), ' ', '_');
      size_t found = path.find(copy);
      if (found != std::string::npos) {
        copy[slash] = '/';
        path.replace(found, copy.size(), copy);
      }
    }
    // Recorders of one model differ only in their address.
    if (!IsCdromEnumName(path) || !InstanceAddressIs(path, Lun, Target)) continue;
    HKEY instance = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ("SYSTEM\\CurrentControlSet\\Enum\\" + path).c_str(), 0, KEY_READ,
                     &instance) != ERROR_SUCCESS)
      continue;
    // The adapter is not part of the address check, so the name still has to tell apart devices
    // with equal target and LUN on different adapters.
    if (ContainsText(RegString(instance, "FriendlyName"), model)) result = letter;
    RegCloseKey(instance);
  }
  RegCloseKey(mounted);
  return result;
}

// The number may be stored as text or as a DWORD. RegString returns empty for a DWORD, which leads
// on to the second query; text that is no number gives Default.
int32_t RegNumber(HKEY Key, const char* Name, int32_t Default) {
  std::string text = RegString(Key, Name);
  if (!text.empty()) return StrToIntDef(Trim(text), Default);
  DWORD number = 0, size = sizeof number, type = 0;
  if (RegQueryValueEx(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    return int32_t(number);
  return Default;
}

char FindLetter9x(const std::string& Vendor, const std::string& Product, int32_t Lun, int32_t Target) {
  HKEY configs = nullptr;
  if (RegOpenKeyEx(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_READ, &configs) != ERROR_SUCCESS) return '?';
  char result = '?';
  for (DWORD i = 0; result == '?'; ++i) {
    char sub[1025];
    DWORD subSize = sizeof sub - 1;
    LONG r = RegEnumKeyEx(configs, i, sub, &subSize, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;
    HKEY config = nullptr;
    if (RegOpenKeyEx(HKEY_DYN_DATA, ("Config Manager\\Enum\\" + std::string(sub, subSize)).c_str(), 0, KEY_READ,
                     &config) != ERROR_SUCCESS)
      continue;
    // HardWareKey leads from the list of present devices to the device's own key under Enum, which
    // holds the name, address and letter.
    std::string hardware = RegString(config, "HardWareKey");
    RegCloseKey(config);
    if (!ContainsText(hardware, "SCSI\\")) continue;
    HKEY device = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ("Enum\\" + hardware).c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS)
      continue;
    if (RegString(device, "Class") == "CDROM" &&
        SameText(Trim(RegString(device, "DeviceDesc")), Vendor + " " + Product) &&
        RegNumber(device, "SCSILUN", -1) == Lun && RegNumber(device, "SCSITargetID", -1) == Target) {
      std::string letters = RegString(device, "CurrentDriveLetterAssignment");
      // The first letter of the assignment counts. Without one the search goes on; one outside D
      // to Z ends it and comes back as '?'.
      if (!letters.empty()) result = char(std::toupper(static_cast<unsigned char>(letters[0])));
    }
    RegCloseKey(device);
  }
  RegCloseKey(configs);
  // Only D to Z name a CD drive here.
  return result >= 'D' && result <= 'Z' ? result : '?';
}

}  // namespace

// Fixed-width device fields are padded with blanks and may fill their length without a terminator,
// hence strnlen. Only blanks at the end go.
std::string TrimFixedString(const char* Field, size_t Length) {
  if (!Field) return "";
  std::string text(Field, strnlen(Field, Length));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "ACME    " and "CD-R 100  " give "ACME CD-R 100". A null part counts as empty, and the outer
// trim removes the joining blank it leaves.
std::string JoinTrimmed(const char* A, const char* B) {
  std::string text = TrimFixedString(A, A ? strlen(A) : 0) + " " + TrimFixedString(B, B ? strlen(B) : 0);
  auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t first = 0;
  while (first < text.size() && blankOrControl(text[first])) ++first;
  size_t last = text.size();
  while (last > first && blankOrControl(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Vendor and Product go in untrimmed, blanks included, so the speed is found again only with the
// very strings it was saved under.
std::string WriterDeviceKey(const std::string& Vendor, const std::string& Product) {
  return SettingsKey + "\\Writer\\" + Vendor + " - " + Product;
}

// Each string value here holds one instance path; the DWORD values, such as the count, are skipped
// by type. Case is ignored. A missing key counts as not found.
bool IsCdromEnumName(const std::string& Path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Cdrom\\Enum", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  bool found = false;
  for (DWORD i = 0; !found; ++i) {
    char value[1025];
    char data[1025] = {};
    DWORD valueSize = sizeof value - 1, dataSize = sizeof data - 1, type = 0;
    LONG r = RegEnumValue(key, i, value, &valueSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    found = SameText(std::string(data, strnlen(data, dataSize)), Path);
  }
  RegCloseKey(key);
  return found;
}

char FindWriterDriveLetter(const std::string& Vendor, const std::string& Product, int32_t Lun, int32_t Target) {
  return WinNT ? FindLetterNT(Vendor, Product, Lun, Target) : FindLetter9x(Vendor, Product, Lun, Target);
}

bool LoadWriterLibrary() {
  if (WriterLibLoaded) return true;
  // Holds back the system's own error dialogs during the load; the message box below takes their
  // place. The old mode is put back before it appears.
  UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (!WriterLibrary) WriterLibrary = LoadLibrary("Brannock.dll");
  if (WriterLibrary) {
    std::string missing;
    if (BindAll(WriterLibrary, missing)) {
      WriterLibLoaded = true;
    } else {
      // A call through a missing name would crash: the library does not count as loaded.
      LogMessage("Brannock.dll lacks the export " + missing);
      ClearBindings();
      FreeLibrary(WriterLibrary);
      WriterLibrary = nullptr;
    }
  }
  SetErrorMode(mode);
  if (!WriterLibLoaded) MessageBox(nullptr, "Unable to load Brannock.dll", "", MB_OK);
  return WriterLibLoaded;
}

int32_t InitWriterDevices(bool Report) {
  if (!LoadWriterLibrary()) return 0;
  int32_t result = 0;
  if (!WriterAdapter) {
    WriterAdapter = brannock::ASPIAdapter_New();
    result = brannock::ASPIAdapter_StartupManager(WriterAdapter, -1, -1, -1);
    if (result != 1) {
      if (Report) {
        const char* text = brannock::CDR_GetLastError(result);
        MessageBox(nullptr, text ? text : "", "", MB_OK);
      }
      return result;
    }
  }
  // Filled only while empty, so a further call keeps the entries and the speeds set in them.
  if (WriterAdapter && WriterDevices.empty()) {
    int32_t adapters = brannock::ASPIAdapter_GetAdapterCount(WriterAdapter);
    // Targets above 7 are not asked for, although the manager scans them.
    for (int32_t a = 0; a < adapters; ++a)
      for (uint32_t t = 0; t < 8; ++t)
        for (uint32_t l = 0; l < 8; ++l) {
          CDRDEVICE device = brannock::ASPIAdapter_FindDeviceObject3(WriterAdapter, 16, uint32_t(a), t, l);
          if (!device) continue;
          auto w = std::make_unique<TWriterDevice>();
          const char* vendor = brannock::ASPIDevice_GetVendorId(device);
          const char* product = brannock::ASPIDevice_GetProductId(device);
          const char* firmware = brannock::ASPIDevice_GetFirmwareLevel(device);
          w->Name = JoinTrimmed(vendor, product);
          w->HostAdapter = brannock::ASPIDevice_GetAdapter(device);
          w->TargetId = brannock::ASPIDevice_GetId(device);
          w->Lun = brannock::ASPIDevice_GetLogUnitNum(device);
          // Building a std::string from null is undefined, so a missing id becomes empty. These
          // stay untrimmed, unlike Name, as the drive search and the registry key use them.
          w->Vendor = vendor ? vendor : "";
          w->Product = product ? product : "";
          w->Firmware = firmware ? firmware : "";
          w->SpeedMask = brannock::CDWriter_GetWriteSpeedMask(device);
          w->DriveLetter = FindWriterDriveLetter(w->Vendor, w->Product, w->Lun, w->TargetId);
          w->Device = device;
          // 4 is the default when bit 4 of the mask is set, else 255; a speed saved earlier takes
          // precedence.
          int32_t speed = (w->SpeedMask & (1u << 4)) ? 4 : 255;
          w->SpeedIndex = RegReadVariant(RegRoot, WriterDeviceKey(w->Vendor, w->Product), "Speed", speed).AsInteger();
          WriterDevices.push_back(std::move(w));
        }
  }
  if (!WriterDevices.empty()) return 1;
  return result == 1 ? 1 : 0;
}

void FreeWriterLibrary() {
  if (WriterAdapter && WriterLibLoaded) {
    // The manager must go while the library is loaded, since both calls run inside it.
    brannock::ASPIAdapter_ShutdownManager(WriterAdapter);
    brannock::ASPIAdapter_Delete(WriterAdapter);
  }
  WriterAdapter = nullptr;
  if (WriterLibrary) FreeLibrary(WriterLibrary);
  // The entries hold copies of the strings, so this works after the library is gone. The key is
  // the one InitWriterDevices reads.
  for (const auto& w : WriterDevices)
    RegWriteVariant(RegRoot, WriterDeviceKey(w->Vendor, w->Product), "Speed", w->SpeedIndex);
  WriterDevices.clear();
  WriterLibrary = nullptr;
  WriterLibLoaded = false;
  // The pointers now lead into unloaded memory. Once they are null and the flag is reset,
  // LoadWriterLibrary can start again.
  ClearBindings();
}
