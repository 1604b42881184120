/*
 * Loads two system libraries on demand, keeps their handles and one looked-up entry point in
 * shared variables, and clears all three when the libraries are freed.
 */
#include "KsEnum.h"

#include "win/Library.h"

namespace {

HMODULE SetupApiLib = nullptr;
HMODULE KsUserLib = nullptr;
FARPROC KsCreatePinProc = nullptr;

}  // namespace

bool KsLoad() {
  // A step that failed leaves null behind, so the next call tries that step again.
  if (!SetupApiLib) SetupApiLib = LoadLibrary("setupapi.dll");
  if (!KsUserLib) KsUserLib = LoadLibrary("ksuser.dll");
  if (KsUserLib && !KsCreatePinProc) KsCreatePinProc = GetProcAddress(KsUserLib, "KsCreatePin");
  return SetupApiLib && KsUserLib && KsCreatePinProc;
}

void KsUnload() {
  if (SetupApiLib) FreeLibrary(SetupApiLib);
  if (KsUserLib) FreeLibrary(KsUserLib);
  SetupApiLib = nullptr;
  KsUserLib = nullptr;
  KsCreatePinProc = nullptr;
}

int32_t KsGetChannelCount(const std::string&) {
  if (!KsLoad()) return 0;
  return 0;
}

void KsFreeFilters() { KsUnload(); }
