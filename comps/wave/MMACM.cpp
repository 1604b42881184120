/*
 * Binds the Audio Compression Manager at run time: the entry points are global procedure
 * variables, null until LoadFrom fills them from the library. The first read of ACMLoaded triggers
 * that load through the once-flag FirstUse; LoadACMLibraryFrom and FreeACMLibrary use up the same
 * flag, so that their result stands. A load first drops the old library with its pointers, so
 * handle, flag and pointers change together.
 */
#include "MMACM.h"

#include "win/Library.h"

TACMLoaded ACMLoaded;
HMODULE ACMLibraryHandle = nullptr;

// A further entry point needs a definition here, a reset in ClearBinding and a Bind call in
// LoadFrom; without the reset it would point into an unloaded library.
TacmGetVersion acmGetVersion = nullptr;
TacmMetrics acmMetrics = nullptr;
TacmDriverEnum acmDriverEnum = nullptr;
TacmDriverDetailsA acmDriverDetailsA = nullptr;
TacmDriverAddA acmDriverAddA = nullptr;
TacmDriverRemove acmDriverRemove = nullptr;
TacmDriverOpen acmDriverOpen = nullptr;
TacmDriverClose acmDriverClose = nullptr;
TacmDriverMessage acmDriverMessage = nullptr;
TacmDriverID acmDriverID = nullptr;
TacmDriverPriority acmDriverPriority = nullptr;
TacmFormatTagDetailsA acmFormatTagDetailsA = nullptr;
TacmFormatTagEnumA acmFormatTagEnumA = nullptr;
TacmFormatChooseA acmFormatChooseA = nullptr;
TacmFormatDetailsA acmFormatDetailsA = nullptr;
TacmFormatEnumA acmFormatEnumA = nullptr;
TacmFormatSuggest acmFormatSuggest = nullptr;
TacmFilterTagDetailsA acmFilterTagDetailsA = nullptr;
TacmFilterTagEnumA acmFilterTagEnumA = nullptr;
TacmFilterChooseA acmFilterChooseA = nullptr;
TacmFilterDetailsA acmFilterDetailsA = nullptr;
TacmFilterEnumA acmFilterEnumA = nullptr;
TacmStreamOpen acmStreamOpen = nullptr;
TacmStreamClose acmStreamClose = nullptr;
TacmStreamSize acmStreamSize = nullptr;
TacmStreamConvert acmStreamConvert = nullptr;
TacmStreamReset acmStreamReset = nullptr;
TacmStreamPrepareHeader acmStreamPrepareHeader = nullptr;
TacmStreamUnprepareHeader acmStreamUnprepareHeader = nullptr;

namespace {

template <class T>
void Bind(T& Proc, const char* Name) {
  // GetProcAddress gives null for a name the library lacks, so Proc can be null although ACMLoaded
  // is true.
  Proc = reinterpret_cast<T>(GetProcAddress(ACMLibraryHandle, Name));
}

void ClearBinding() {
  // The assignment writes the flag only. Reading ACMLoaded here would enter call_once on FirstUse
  // again from within its own first load.
  ACMLoaded = false;
  acmGetVersion = nullptr;
  acmMetrics = nullptr;
  acmDriverEnum = nullptr;
  acmDriverDetailsA = nullptr;
  acmDriverAddA = nullptr;
  acmDriverRemove = nullptr;
  acmDriverOpen = nullptr;
  acmDriverClose = nullptr;
  acmDriverMessage = nullptr;
  acmDriverID = nullptr;
  acmDriverPriority = nullptr;
  acmFormatTagDetailsA = nullptr;
  acmFormatTagEnumA = nullptr;
  acmFormatChooseA = nullptr;
  acmFormatDetailsA = nullptr;
  acmFormatEnumA = nullptr;
  acmFormatSuggest = nullptr;
  acmFilterTagDetailsA = nullptr;
  acmFilterTagEnumA = nullptr;
  acmFilterChooseA = nullptr;
  acmFilterDetailsA = nullptr;
  acmFilterEnumA = nullptr;
  acmStreamOpen = nullptr;
  acmStreamClose = nullptr;
  acmStreamSize = nullptr;
  acmStreamConvert = nullptr;
  acmStreamReset = nullptr;
  acmStreamPrepareHeader = nullptr;
  acmStreamUnprepareHeader = nullptr;
}

// The load on first use, once; a load or free the program asks for takes its place.
std::once_flag FirstUse;

void FreeLibraryAndBinding() {
  if (reinterpret_cast<uintptr_t>(ACMLibraryHandle) >= 32) FreeLibrary(ACMLibraryHandle);
  ACMLibraryHandle = nullptr;
  ClearBinding();
}

void LoadFrom(const char* FileName) {
  // The old library goes first, so a load that fails leaves nothing bound and ACMLoaded false.
  FreeLibraryAndBinding();
  // A missing library shows no message box.
  UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibrary(FileName);
  SetErrorMode(oldMode);
  if (reinterpret_cast<uintptr_t>(h) < 32) return;
  ACMLibraryHandle = h;
  Bind(acmGetVersion, "acmGetVersion");
  // Without acmGetVersion no caller could check the version, so such a library counts as not
  // loaded.
  if (!acmGetVersion) {
    FreeLibrary(ACMLibraryHandle);
    ACMLibraryHandle = nullptr;
    return;
  }
  ACMLoaded = true;
  // ACMLoaded stays true for an old library while the other pointers are null: a high word of
  // 0x0132 stops here, 0x0200 goes on.
  if (HIWORD(acmGetVersion()) < 0x0200) return;  // too old: only the version is bound
  Bind(acmMetrics, "acmMetrics");
  Bind(acmDriverEnum, "acmDriverEnum");
  Bind(acmDriverDetailsA, "acmDriverDetailsA");
  Bind(acmDriverAddA, "acmDriverAddA");
  Bind(acmDriverRemove, "acmDriverRemove");
  Bind(acmDriverOpen, "acmDriverOpen");
  Bind(acmDriverClose, "acmDriverClose");
  Bind(acmDriverMessage, "acmDriverMessage");
  Bind(acmDriverID, "acmDriverID");
  Bind(acmDriverPriority, "acmDriverPriority");
  Bind(acmFormatTagDetailsA, "acmFormatTagDetailsA");
  Bind(acmFormatTagEnumA, "acmFormatTagEnumA");
  Bind(acmFormatChooseA, "acmFormatChooseA");
  Bind(acmFormatDetailsA, "acmFormatDetailsA");
  Bind(acmFormatEnumA, "acmFormatEnumA");
  Bind(acmFormatSuggest, "acmFormatSuggest");
  Bind(acmFilterTagDetailsA, "acmFilterTagDetailsA");
  Bind(acmFilterTagEnumA, "acmFilterTagEnumA");
  Bind(acmFilterChooseA, "acmFilterChooseA");
  Bind(acmFilterDetailsA, "acmFilterDetailsA");
  Bind(acmFilterEnumA, "acmFilterEnumA");
  Bind(acmStreamOpen, "acmStreamOpen");
  Bind(acmStreamClose, "acmStreamClose");
  Bind(acmStreamSize, "acmStreamSize");
  Bind(acmStreamConvert, "acmStreamConvert");
  Bind(acmStreamReset, "acmStreamReset");
  Bind(acmStreamPrepareHeader, "acmStreamPrepareHeader");
  Bind(acmStreamUnprepareHeader, "acmStreamUnprepareHeader");
}

// Freed with the program when it was loaded.
struct TACMShutDown {
  ~TACMShutDown() { FreeACMLibrary(); }
} ACMShutDown;

}  // namespace

TACMLoaded::operator bool() const {
  // Concurrent first readers wait for the one load. When it fails, later reads do not try again;
  // only an explicit load does.
  std::call_once(FirstUse, [] { LoadFrom("MSACM32.DLL"); });
  return FLoaded;
}

void LoadACMLibraryFrom(const char* FileName) {
  // The empty call uses up FirstUse; otherwise a later first read of ACMLoaded would replace this
  // library with the default one.
  std::call_once(FirstUse, [] {});
  LoadFrom(FileName);
}

void LoadACMLibrary() { LoadACMLibraryFrom("MSACM32.DLL"); }

void FreeACMLibrary() {
  // With FirstUse used up, reading ACMLoaded after the free gives false instead of loading the
  // library again.
  std::call_once(FirstUse, [] {});
  FreeLibraryAndBinding();
}
