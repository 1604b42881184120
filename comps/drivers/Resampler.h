#pragma once
// The binding of the sample-rate converter library "resample.dll" for the software mixer
// and the block drivers' sound buffers. The entry points stay nil when the library does
// not load; callers test them.
#include <cstdint>

#include "base/WinTypes.h"

namespace Resampler {

using TResampleCreateInstance = int32_t (*)(void** Instance, int32_t RingFrames);
using TResampleProcess = int32_t (*)(void* Instance, const int16_t* Ring, int64_t* Position, int32_t* Out, int32_t Step,
                                     int32_t Direction, int32_t Channels);
using TResampleDestroyInstance = int32_t (*)(void* Instance);

extern HMODULE ResampleLibrary;
extern TResampleCreateInstance ResampleCreateInstance;
extern TResampleProcess ResampleProcess;
extern TResampleDestroyInstance ResampleDestroyInstance;

// The library's name; tests point it elsewhere before the first load.
extern const char* ResampleLibraryName;

// Loads the library and binds the three names when not yet bound (programs and
// libraries alike); true when bound.
bool ResamplerInit();
// Frees the library and clears the entry points (the unit's end).
void ResamplerDone();

}  // namespace Resampler
