#pragma once
// Dynamic libraries. LoadLibrary("Name.dll") looks for libname.so (lower case, without
// the extension) in the program's folder, then in the folder named by MM_LIBRARY_PATH
// (a list separated by ":" is allowed); a name with folders is looked up in its own
// folder only. A name that maps to no library fails cleanly (nullptr, GetLastError
// says ERROR_MOD_NOT_FOUND) and the caller carries on.
//
// A module handle (HMODULE, HINSTANCE) is the address at which the module is mapped,
// as on the original platform: the handle LoadLibrary returns for a library is the
// same value that the library's own HInstance() gives (win/Resources.h).
#include <string>

#include "base/WinTypes.h"

// A library bound by ordinal exports a table that maps ordinals to its functions,
// under the C name MMOrdinalTable, ended by an entry whose Proc is null.
struct TOrdinalEntry {
  uint32_t Ordinal;
  const void* Proc;
};
#define MM_ORDINAL_TABLE_NAME "MMOrdinalTable"

// An ordinal passed where a name is expected, as on the original platform.
inline LPCSTR MAKEINTRESOURCE(uintptr_t Ordinal) { return reinterpret_cast<LPCSTR>(uintptr_t(uint16_t(Ordinal))); }
inline bool IS_INTRESOURCE(LPCSTR Name) { return (reinterpret_cast<uintptr_t>(Name) >> 16) == 0; }

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;

inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Reference counted: every successful LoadLibrary needs its FreeLibrary.
// "kernel32.dll" names the platform library itself (its C exports bind by name).
HMODULE LoadLibrary(LPCSTR FileName);
HMODULE LoadLibraryA(LPCSTR FileName);
// Name is a C name, or an ordinal made with MAKEINTRESOURCE (looked up in the table).
// Only the module's own exports are found, never those of the libraries it uses.
FARPROC GetProcAddress(HMODULE Module, LPCSTR Name);
BOOL FreeLibrary(HMODULE Module);
// Kept and returned as the original platform does; it changes nothing here.
UINT SetErrorMode(UINT Mode);

// The handle of a module already in the process (no reference is taken); null gives
// the program itself.
HMODULE GetModuleHandle(LPCSTR ModuleName);
HMODULE GetModuleHandleA(LPCSTR ModuleName);
// The full path of a module (null: the program). Returns the length copied without
// the terminating zero; a buffer too small gets the truncated, terminated path, the
// result is Size and GetLastError says ERROR_INSUFFICIENT_BUFFER. 0 on failure.
DWORD GetModuleFileName(HMODULE Module, LPSTR FileName, DWORD Size);
DWORD GetModuleFileNameA(HMODULE Module, LPSTR FileName, DWORD Size);
std::string GetModuleFileName(HMODULE Module);

// The module that contains an address (code or data), null when none does.
HMODULE ModuleOfAddress(const void* Address);
// The file name a library name maps to: "Name.dll" gives "libname.so"; a folder part
// is kept as it is, and a name that already ends in ".so" is taken unchanged.
std::string LibraryFileName(const std::string& Name);
// The existing file that LoadLibrary would load for a name, "" when there is none.
std::string FindLibraryFile(const std::string& Name);
