/*
 * Loads the converter DLL on demand and publishes its three entry points as global pointers; one
 * lock serialises loading and unloading.
 */
#include "Resampler.h"

#include <mutex>

#include "win/Library.h"

namespace Resampler {

HMODULE ResampleLibrary = nullptr;
TResampleCreateInstance ResampleCreateInstance = nullptr;
TResampleProcess ResampleProcess = nullptr;
TResampleDestroyInstance ResampleDestroyInstance = nullptr;
const char* ResampleLibraryName = "resample.dll";

namespace {
std::mutex BindLock;
}

bool ResamplerInit() {
  std::lock_guard<std::mutex> Guard(BindLock);
  if (ResampleLibrary) return true;
  // The error mode belongs to the whole process, so it is put back straight after the load;
  // meanwhile a missing DLL raises no system message box.
  const UINT Old = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
  ResampleLibrary = LoadLibrary(ResampleLibraryName);
  SetErrorMode(Old);
  if (!ResampleLibrary) return false;
  ResampleCreateInstance =
      reinterpret_cast<TResampleCreateInstance>(GetProcAddress(ResampleLibrary, "ResampleCreateInstance"));
  ResampleProcess = reinterpret_cast<TResampleProcess>(GetProcAddress(ResampleLibrary, "ResampleProcess"));
  ResampleDestroyInstance =
      reinterpret_cast<TResampleDestroyInstance>(GetProcAddress(ResampleLibrary, "ResampleDestroyInstance"));
  return true;
}

void ResamplerDone() {
  std::lock_guard<std::mutex> Guard(BindLock);
  // Cleared before the unload; the lock does not cover calls through the pointers, so those must
  // have ended.
  ResampleCreateInstance = nullptr;
  ResampleProcess = nullptr;
  ResampleDestroyInstance = nullptr;
  if (ResampleLibrary) FreeLibrary(ResampleLibrary);
  ResampleLibrary = nullptr;
}

}  // namespace Resampler
