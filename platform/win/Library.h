#pragma once
// Dynamic libraries. LoadLibrary("Name.dll") looks for libname.so (lower case, without
// the extension) in the program's folder, then in the folder named by MM_LIBRARY_PATH.
// A name that maps to no library fails cleanly (nullptr) and the caller carries on.
#include "win/WinTypes.h"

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

HMODULE LoadLibrary(LPCSTR FileName);
HMODULE LoadLibraryA(LPCSTR FileName);
// Name is a C name, or an ordinal made with MAKEINTRESOURCE (looked up in the table).
FARPROC GetProcAddress(HMODULE Module, LPCSTR Name);
BOOL FreeLibrary(HMODULE Module);
UINT SetErrorMode(UINT Mode);
