// The platform installs its low-latency drivers as a setup program would
// (sound/DriverSetup.h).
#include <string>

#include "sound/DriverSetup.h"
#include "win/Com.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Registry.h"

namespace {

// Creates the key or opens the one that exists, and overwrites the value; a key that cannot be
// opened is skipped without a report.
void WriteString(HKEY Root, const std::string& Key, const char* Name, const std::string& Value) {
  HKEY K = nullptr;
  if (RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr) != ERROR_SUCCESS) return;
  // The size counts the terminating null, as REG_SZ expects: "abc" is stored as 4 bytes.
  RegSetValueEx(K, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(K);
}

}  // namespace

void InstallSoundDriver(const char* ListKey, const char* Name, const CLSID& Clsid, const char* Library) {
  const std::string Program = GetModuleFileName(nullptr);
  const size_t Slash = Program.rfind('/');
  if (Slash == std::string::npos) return;
  // The slash is kept, so "/opt/app/run" and "drv.so" give "/opt/app/drv.so".
  const std::string Path = Program.substr(0, Slash + 1) + Library;
  // Checked before the first write, so a missing library adds no entries; earlier ones stay.
  if (GetFileAttributes(Path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  const std::string Id = GuidToString(Clsid);
  // Id ties the list entry to the CLSID key that holds the library's path.
  WriteString(HKEY_LOCAL_MACHINE, std::string(ListKey) + "\\" + Name, "clsid", Id);
  WriteString(HKEY_LOCAL_MACHINE, std::string(ListKey) + "\\" + Name, "description", Name);
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + Id, "", Name);
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + Id + "\\InprocServer32", "", Path);
}
