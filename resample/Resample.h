#pragma once
// The sample-rate converter: one band-limited output frame per call, from a caller's ring of
// interleaved 16-bit frames at a Q15 read position. Integer arithmetic only; nothing is allocated
// per call; no exception leaves these functions.
#include <cstdint>

#define RESAMPLE_API extern "C" __attribute__((visibility("default")))

// Result of ResampleCreateInstance when no memory can be had for the context.
inline constexpr int32_t RESAMPLE_ERR_NOMEM = 1000001;
// Steps are clamped to this (a 256-fold speed-up): beyond it the filter cannot be stretched
// further, and the wing walk would never end.
inline constexpr int32_t RESAMPLE_MAX_STEP = 8388608;

// Stores a new context through Context and returns 0; RESAMPLE_ERR_NOMEM (Context untouched)
// when it cannot be allocated. RingFrames is the caller's ring length in frames.
RESAMPLE_API int32_t ResampleCreateInstance(void** Context, int32_t RingFrames);
// Writes Out[0 .. Channels-1] for the Q15 frame position *Position of Ring (Step in Q15,
// 32768 = unity; Direction 1 forward, else backward, only recorded). The filter's two wings
// reach over the frames before and after the position whichever way the caller reads, so a
// frame has the same value played forward or backward. The position comes back unchanged:
// the caller advances it. Returns 0.
RESAMPLE_API int32_t ResampleProcess(void* Context, const int16_t* Ring, int64_t* Position, int32_t* Out, int32_t Step,
                                     int32_t Direction, int32_t Channels);
// Frees the context (null allowed). Returns 0.
RESAMPLE_API int32_t ResampleDestroyInstance(void* Context);

// The shapes of the three exports, for callers that bind them by name at run time.
using TResampleCreateInstance = int32_t (*)(void**, int32_t);
using TResampleProcess = int32_t (*)(void*, const int16_t*, int64_t*, int32_t*, int32_t, int32_t, int32_t);
using TResampleDestroyInstance = int32_t (*)(void*);
