/*
 * Turns the subkeys of one registry key into a list of installed drivers. The first call of
 * Entries enumerates the subkeys, reads each class id, looks up its server file under
 * HKEY_CLASSES_ROOT and keeps the entry only when that file exists. Later calls, and Entry, answer
 * from the stored list. Texts pass through CutAtCharacter, so a length limit does not leave half a
 * UTF-8 character.
 */
#include "DriverList.h"

#include <cstring>

#include "rtl/SysUtils.h"
#include "win/Registry.h"

namespace bridges {

namespace {

// A string value, at most Room - 1 bytes (cut on a character boundary); false when missing.
bool ReadString(HKEY Key, const char* Name, size_t Room, std::string& Value) {
  DWORD Type = 0, Size = 0;
  if (RegQueryValueEx(Key, Name, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS ||
      (Type != REG_SZ && Type != REG_EXPAND_SZ))
    return false;
  std::string Data(Size, '\0');
  if (RegQueryValueEx(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()), &Size) != ERROR_SUCCESS)
    return false;
  // The stored size may or may not count a closing zero, so the text is cut at the first zero
  // instead of trusting Size.
  Data.resize(std::strlen(Data.c_str()));
  Value = CutAtCharacter(Data, Room - 1);
  return true;
}

std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return S;
}

// The server path of a class id's text: the first key of HKCR "clsid" equal to it
// (ignoring case) decides, whether or not its server exists.
bool FindServer(const std::string& ClassText, std::string& Path) {
  HKEY Classes = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "clsid", 0, KEY_READ, &Classes) != ERROR_SUCCESS) return false;
  const std::string Wanted = Lower(ClassText);
  bool Found = false;
  char Name[256];
  for (DWORD I = 0;; ++I) {
    DWORD Size = sizeof(Name);
    const LONG R = RegEnumKeyEx(Classes, I, Name, &Size, nullptr, nullptr, nullptr, nullptr);
    if (R == ERROR_NO_MORE_ITEMS) break;
    if (R != ERROR_SUCCESS || Lower(Name) != Wanted) continue;
    HKEY Server = nullptr;
    if (RegOpenKeyEx(Classes, (std::string(Name) + "\\InprocServer32").c_str(), 0, KEY_READ, &Server) ==
        ERROR_SUCCESS) {
      Found = ReadString(Server, "", 512, Path) && !Path.empty() && FileExists(Path);
      RegCloseKey(Server);
    }
    break;
  }
  RegCloseKey(Classes);
  return Found;
}

}  // namespace

// Bytes of the form 10xxxxxx continue a UTF-8 character. Cutting 61 C3 A9 to 2 bytes starts at A9,
// steps back to C3 and keeps only 61.
std::string CutAtCharacter(const std::string& Text, size_t Bytes) {
  if (Text.size() <= Bytes) return Text;
  size_t N = Bytes;
  // Back over continuation bytes to the start of the character that does not fit.
  while (N > 0 && (uint8_t(Text[N]) & 0xC0) == 0x80) --N;
  return Text.substr(0, N);
}

bool CopyWhole(const std::string& Text, char* Buffer, int32_t Size) {
  // Equality is refused because the zero needs a byte too: 4 characters need a Size of 5.
  if (!Buffer || Size <= 0 || Text.size() >= size_t(Size)) return false;
  std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
  return true;
}

std::vector<TDriverEntry>& TDriverList::Entries() {
  if (FBuilt) return FEntries;
  // Set before the key is opened, so a missing key is remembered as an empty list and not tried
  // again.
  FBuilt = true;
  HKEY List = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, FKey, 0, KEY_READ, &List) != ERROR_SUCCESS) return FEntries;
  char Name[128];
  for (DWORD I = 0;; ++I) {
    DWORD Size = sizeof(Name);
    const LONG R = RegEnumKeyEx(List, I, Name, &Size, nullptr, nullptr, nullptr, nullptr);
    if (R == ERROR_NO_MORE_ITEMS) break;
    if (R != ERROR_SUCCESS) continue;  // a name longer than 127 bytes: not listed
    HKEY Key = nullptr;
    if (RegOpenKeyEx(List, Name, 0, KEY_READ, &Key) != ERROR_SUCCESS) continue;
    TDriverEntry E;
    std::string ClassText;
    if (ReadString(Key, "clsid", 256, ClassText) && FindServer(ClassText, E.ServerPath)) {
      CLSIDFromString(ClassText.c_str(), &E.ClassId);
      E.KeyName = Name;
      if (!ReadString(Key, "description", 256, E.DriverName)) E.DriverName = E.KeyName;
      E.DriverName = CutAtCharacter(E.DriverName, 127);
      // Counts kept entries, not registry positions: when the second of three keys is skipped, the
      // third gets index 1.
      E.Index = int32_t(FEntries.size());
      FEntries.push_back(std::move(E));
    }
    RegCloseKey(Key);
  }
  RegCloseKey(List);
  if (!FEntries.empty()) CoInitialize(nullptr);
  return FEntries;
}

TDriverEntry* TDriverList::Entry(int32_t Index) {
  auto& List = Entries();
  return Index >= 0 && Index < int32_t(List.size()) ? &List[size_t(Index)] : nullptr;
}

}  // namespace bridges
