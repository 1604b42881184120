/*
 * Finds, loads and frees the language libraries and fetches texts from the one selected.
 * InitLanguage lists the usable libraries, reads the stored choice and passes it to
 * SelectLanguage, which sets the shared LanguageLibrary handle that LoadLangStr reads. AppPath,
 * ShortProgramName and SettingsKey must be set before, since the folder, the file names and the
 * registry key are built from them.
 */
#include "Localize.h"

#include "Global.h"
#include "Settings.h"
#include "rtl/Text.h"
#include "win/Library.h"
#include "win/Registry.h"
#include "win/Resources.h"
#include "win/SysInfo.h"

HMODULE LanguageLibrary = nullptr;

namespace {

using TGetLanguage = void (*)(char* Buffer, int32_t Size);
using TGetVersion = int32_t (*)();

std::vector<TLanguageEntry>& Languages() {
  static std::vector<TLanguageEntry> languages;
  return languages;
}

constexpr int32_t MaxTextLength = 1024;

std::string CapText(const std::string& Text) { return Utf8Copy(Text, 1, MaxTextLength); }

}  // namespace

std::string LocalesFolder() { return AppPath + "Locales/"; }

HMODULE LoadLanguageLibrary(const std::string& FileName) {
  UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
  HMODULE library = LoadLibrary(FileName.c_str());
  SetErrorMode(mode);
  if (!library) return nullptr;
  auto getLanguage = reinterpret_cast<TGetLanguage>(GetProcAddress(library, "GetLanguage"));
  auto getVersion = reinterpret_cast<TGetVersion>(GetProcAddress(library, "GetVersion"));
  // The null tests come first because the version function is called through its pointer.
  if (!getLanguage || !getVersion || getVersion() != LanguageTableVersion) {
    FreeLibrary(library);
    return nullptr;
  }
  return library;
}

void SelectLanguage(std::string& Name) {
  if (LanguageLibrary) FreeLibrary(LanguageLibrary);
  LanguageLibrary = nullptr;
  if (!Name.empty()) LanguageLibrary = LoadLanguageLibrary(LocalesFolder() + ExtractFileName(Name));
  if (LanguageLibrary) {
    Name = ExtractFileName(Name);
    return;
  }
  Name.clear();
  char abbreviation[8] = {};
  if (GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, abbreviation, 5) <= 0) return;
  std::string letters = abbreviation;
  // For the letters DEU this tries the file with DEU, then the one with DE. If neither loads, Name
  // stays empty and the program's own texts are used.
  for (size_t count : {letters.size(), size_t(2)}) {
    if (count > letters.size() || count == 0) continue;
    std::string file = ShortProgramName + "." + letters.substr(0, count) + ".so";
    LanguageLibrary = LoadLanguageLibrary(LocalesFolder() + file);
    if (LanguageLibrary) {
      Name = file;
      return;
    }
  }
}

void ScanLanguages() {
  auto& languages = Languages();
  languages.clear();
  UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
  TSearchRec found;
  if (FindFirst(LocalesFolder() + ShortProgramName + ".*.so", faAnyFile & ~faDirectory, found) == 0) {
    do {
      if (found.Name == "." || found.Name == "..") continue;
      HMODULE library = LoadLanguageLibrary(LocalesFolder() + found.Name);
      if (!library) continue;
      char name[101] = {};
      // The zeroed buffer is one byte longer than the size passed, which leaves room for a
      // terminator.
      reinterpret_cast<TGetLanguage>(GetProcAddress(library, "GetLanguage"))(name, 100);
      languages.push_back(TLanguageEntry{name, found.Name});
      FreeLibrary(library);
    } while (FindNext(found) == 0);
    FindClose(found);
  }
  SetErrorMode(mode);
}

const std::vector<TLanguageEntry>& AvailableLanguages() { return Languages(); }

void InitLanguage() {
  ScanLanguages();
  std::string name;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, (SettingsKey + "\\General").c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char buffer[1024] = {};
    // One byte is held back so that a value stored without a final zero still ends in the buffer.
    DWORD size = sizeof buffer - 1, type = 0;
    if (RegQueryValueEx(key, "Language", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
      name = buffer;
    RegCloseKey(key);
  }
  name = ExtractFileName(name);
  SelectLanguage(name);
  // Records the library really in use, which can differ from the stored choice or be empty.
  AppSettings.Language = name;
}

void DoneLanguage() {
  if (LanguageLibrary) FreeLibrary(LanguageLibrary);
  LanguageLibrary = nullptr;
  Languages().clear();
}

std::string LoadLangStr(int32_t Id) {
  std::string text;
  if (LanguageLibrary) text = LoadString(LanguageLibrary, UINT(Id));
  // The fallback works per text: one that the library lacks or holds empty comes from the program.
  if (text.empty()) text = LoadString(HInstance(), UINT(Id));
  return CapText(text);
}

// The length limit applies to the pattern, before the arguments are filled in, so the result can
// be longer.
std::string FormatLangStr(int32_t Id, const std::vector<TVarRec>& Args) { return Format(LoadLangStr(Id), Args); }
