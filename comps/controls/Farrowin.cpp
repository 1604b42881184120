#include "Farrowin.h"

#include <atomic>

#include "win/Library.h"
#include "win/Messages.h"
#include "win/SysInfo.h"

namespace {

// The results are not used: a class that failed to register shows when a window asks for it.
using TRegisterProc = ATOM (*)();
using TUnregisterProc = BOOL (*)();

std::atomic<HMODULE> Library{nullptr};
TRegisterProc RegisterProc = nullptr;
TUnregisterProc UnregisterProc = nullptr;

bool Windows9x() {
  OSVERSIONINFO V{};
  V.dwOSVersionInfoSize = sizeof(V);
  GetVersionEx(&V);
  return V.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

// Loaded when the program starts, freed when it ends.
struct TUnit {
  TUnit() { FarrowinLoad(); }
  ~TUnit() { FarrowinUnload(); }
} Unit;

}  // namespace

bool ControlsDllLoaded() { return Library.load() != nullptr; }

void FarrowinLoad() {
  if (Library.load() || !Windows9x()) return;
  UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibrary("Farrowin.DLL");
  if (module) {
    RegisterProc = reinterpret_cast<TRegisterProc>(GetProcAddress(module, "CONTROLS_Register"));
    UnregisterProc = reinterpret_cast<TUnregisterProc>(GetProcAddress(module, "CONTROLS_Unregister"));
    if (RegisterProc) RegisterProc();
    Library = module;
  }
  SetErrorMode(oldMode);
}

void FarrowinUnload() {
  HMODULE module = Library.exchange(nullptr);
  if (!module) return;
  if (UnregisterProc) UnregisterProc();
  FreeLibrary(module);
  RegisterProc = nullptr;
  UnregisterProc = nullptr;
}
