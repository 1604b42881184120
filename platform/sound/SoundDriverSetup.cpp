// The platform installs its ASIO and EASI drivers as a setup program would: for each
// driver library found beside the program, the driver list entry under HKLM
// "software\asio" or "software\easi" and the class's in-process server under HKCR "CLSID".
// Run once per registry folder (win/Registry.h), before anything there is read.
#include <cstring>
#include <string>

#include "asio/Asio.h"
#include "easi/Easi.h"
#include "win/Com.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Registry.h"

namespace {

void WriteString(HKEY Root, const std::string& Key, const char* Name, const std::string& Value) {
  HKEY K = nullptr;
  if (RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr) != ERROR_SUCCESS) return;
  RegSetValueEx(K, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(K);
}

void Install(const char* ListKey, const char* Name, const CLSID& Clsid, const std::string& Library) {
  const std::string Id = GuidToString(Clsid);
  WriteString(HKEY_LOCAL_MACHINE, std::string(ListKey) + "\\" + Name, "clsid", Id);
  WriteString(HKEY_LOCAL_MACHINE, std::string(ListKey) + "\\" + Name, "description", Name);
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + Id, "", Name);
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + Id + "\\InprocServer32", "", Library);
}

void InstallSoundDrivers() {
  const std::string Program = GetModuleFileName(nullptr);
  const size_t Slash = Program.rfind('/');
  if (Slash == std::string::npos) return;
  const std::string Folder = Program.substr(0, Slash + 1);
  const std::string Asio = Folder + "libmmasio.so", Easi = Folder + "libmmeasi.so";
  if (GetFileAttributes(Asio.c_str()) != INVALID_FILE_ATTRIBUTES) {
    Install("software\\asio", "JACK Audio", CLSID_JackAsio, Asio);
    Install("software\\asio", "Sound Device", CLSID_DeviceAsio, Asio);
  }
  if (GetFileAttributes(Easi.c_str()) != INVALID_FILE_ATTRIBUTES) {
    Install("software\\easi", "JACK Audio", CLSID_JackEasi, Easi);
    Install("software\\easi", "Sound Device", CLSID_DeviceEasi, Easi);
  }
}

const bool Registered = (RegisterMachineSetup(&InstallSoundDrivers), true);

}  // namespace
