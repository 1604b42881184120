// What the window tests of the mixing program need beside xdotool and sox:
//   window_probe rect <component>             the component's rectangle in the window:
//                                             "left top width height"
//   window_probe set <key> <name> <value>     a string value under HKCU\<key>
//   window_probe setint <key> <name> <value>  a DWORD value under HKCU\<key>
//   window_probe setfloat <key> <name> <value>
//                                             a number as the program's settings write one
//   window_probe get <key> <name>             the value under HKCU\<key> (HKCR\<key> for a
//                                             key that starts "HKCR\"), strings as they
//                                             stand, DWORDs in decimal; exit code 1 if none
// The registry is the one MM_REGISTRY_DIR names, as for the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layouts/MainLayout.h"
#include "titles/Archive.h"
#include "titles/TitleInfo.h"
#include "win/Registry.h"

namespace {

int PrintRect(const char* Name) {
  TRect R{};
  if (!MainLayoutRect(Name, R)) {
    std::fprintf(stderr, "window_probe: no component %s\n", Name);
    return 1;
  }
  std::printf("%d %d %d %d\n", R.left, R.top, R.right - R.left, R.bottom - R.top);
  return 0;
}

int SetValue(const char* KeyName, const char* Name, const char* Value, bool AsNumber) {
  HKEY Key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, KeyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr) !=
      ERROR_SUCCESS) {
    std::fprintf(stderr, "window_probe: cannot create %s\n", KeyName);
    return 1;
  }
  LONG Result;
  if (AsNumber) {
    const DWORD V = DWORD(std::strtoul(Value, nullptr, 10));
    Result = RegSetValueEx(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&V), sizeof V);
  } else {
    Result = RegSetValueEx(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value), DWORD(std::strlen(Value) + 1));
  }
  RegCloseKey(Key);
  return Result == ERROR_SUCCESS ? 0 : 1;
}

int SetFloat(const char* KeyName, const char* Name, const char* Value) {
  TRegistry Reg;
  Reg.SetRootKey(HKEY_CURRENT_USER);
  if (!Reg.OpenKey(std::string("\\") + KeyName, true)) {
    std::fprintf(stderr, "window_probe: cannot create %s\n", KeyName);
    return 1;
  }
  Reg.WriteFloat(Name, std::strtod(Value, nullptr));
  return 0;
}

int GetValue(const char* KeyName, const char* Name) {
  HKEY Key = nullptr;
  // "HKCR\" names a key of the file types' root.
  const bool Classes = std::strncmp(KeyName, "HKCR\\", 5) == 0;
  if (RegOpenKeyEx(Classes ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER, Classes ? KeyName + 5 : KeyName, 0, KEY_READ,
                   &Key) != ERROR_SUCCESS)
    return 1;
  DWORD Type = 0, Size = 0;
  if (RegQueryValueEx(Key, Name, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) {
    RegCloseKey(Key);
    return 1;
  }
  std::vector<BYTE> Data(Size + 1, 0);
  RegQueryValueEx(Key, Name, nullptr, &Type, Data.data(), &Size);
  RegCloseKey(Key);
  if (Type == REG_DWORD && Size >= 4) {
    DWORD V = 0;
    std::memcpy(&V, Data.data(), 4);
    std::printf("%u\n", unsigned(V));
  } else {
    std::printf("%s\n", reinterpret_cast<const char*>(Data.data()));
  }
  return 0;
}

int WriteGroup(const char* Folder, const char* Name, char** Files, int Count) {
  TArchive Archive;
  TStringList* Group = Archive.FindOrAddGroup(Name);
  for (int I = 0; I < Count; ++I) Group->Add(MakeListLine(Files[I]));
  if (Archive.SaveArchive(Folder, false)) return 0;
  std::fprintf(stderr, "window_probe: no archive written in %s\n", Folder);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string What = argc > 1 ? argv[1] : "";
  if (What == "rect" && argc == 3) return PrintRect(argv[2]);
  if ((What == "set" || What == "setint") && argc == 5) return SetValue(argv[2], argv[3], argv[4], What == "setint");
  if (What == "setfloat" && argc == 5) return SetFloat(argv[2], argv[3], argv[4]);
  if (What == "get" && argc == 4) return GetValue(argv[2], argv[3]);
  if (What == "group" && argc >= 5) return WriteGroup(argv[2], argv[3], argv + 4, argc - 4);
  std::fprintf(stderr,
               "usage: window_probe rect NAME | set KEY NAME VALUE | setint KEY NAME VALUE | setfloat KEY NAME VALUE | "
               "get KEY NAME | group FOLDER NAME FILES...\n");
  return 2;
}
