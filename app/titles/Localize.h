#pragma once
// Language texts: every user text by number, from the selected language library, else
// from the program's own string table.
//
// A language library is a shared library in the program folder's "Locales/", named
// "Tollimar." + the Windows abbreviated language name + ".so" ("Tollimar.DEU.so"),
// with the string table compiled in and two exports: GetLanguage(buffer, size), the
// display name, and GetVersion(), which must answer 48.
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "rtl/SysUtils.h"
#include "win/SysInfo.h"

inline constexpr int32_t LanguageTableVersion = 48;

struct TLanguageEntry {
  std::string Name;      // the display name
  std::string FileName;  // the library's file name, without folder
};

extern HMODULE LanguageLibrary;  // none: the program's own texts

// The library when it loads, exports both functions and reports version 48; else none
// (and the library is freed again).
HMODULE LoadLanguageLibrary(const std::string& FileName);
// Frees the current library and loads another; Name is a file name, and on return the
// file name of the library in use, or empty. Without a name, or when it does not
// load, the locale's abbreviation is tried with three letters, then two.
void SelectLanguage(std::string& Name);
void ScanLanguages();
const std::vector<TLanguageEntry>& AvailableLanguages();
// ScanLanguages, then the setting "Language".
void InitLanguage();
void DoneLanguage();
// At most 1024 characters, never splitting one.
std::string LoadLangStr(int32_t Id);
std::string FormatLangStr(int32_t Id, const std::vector<TVarRec>& Args);
template <typename... Ts>
std::string FormatLangStr(int32_t Id, const Ts&... Args) {
  return FormatLangStr(Id, std::vector<TVarRec>{TVarRec(Args)...});
}
// The folder of the language libraries.
std::string LocalesFolder();
