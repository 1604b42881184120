#pragma once
// The converter's interpolation, shared by the library and the real-time driver so that both
// compute the very same values: one output frame of the windowed-sinc filter over a ring of
// 16-bit frames.
#include <cstdint>

namespace resample {

// The Channels values of the frame at the Q15 position Pos (taken modulo the ring's L frames)
// for a source step Step (Q15; up to unity the filter keeps its shape, above it it is
// stretched); the table step per input frame that the filter walked. Silence without a ring.
int32_t Interpolate(const int16_t* Ring, int32_t L, int64_t Pos, int32_t Step, int32_t Channels, int32_t* Out);

}  // namespace resample
