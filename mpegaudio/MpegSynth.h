#pragma once
// The decoders' inner loops shared by every MPEG audio decoder of the suite: the layer III
// hybrid filterbank (IMDCT, windows, overlap) and the polyphase synthesis, eight time
// slots at a time. Built once for the baseline processor and once more for processors
// with AVX2 and FMA; the variant is chosen at run time. Samples are in 16-bit units
// (full scale 32768); the synthesis writes floats, Emit16 rounds and limits them.
#include <cmath>
#include <cstdint>
#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace MpegAudio {

// One granule's layer III lines as the hybrid filterbank takes them.
struct THybridBlock {
  uint32_t Limit;         // subbands with data (at most Subbands)
  uint32_t LongSubbands;  // subbands with the long transform (all for long blocks)
  uint32_t Split;         // of those, the lowest take the normal window (mixed blocks)
  uint32_t BlockType;     // window of the other long subbands: 0, 1 or 3
  uint32_t Subbands;      // subbands written (32 >> rate shift)
};

struct TSynthKernels {
  // Slots time slots of one channel's 32 subbands into Slots x n float samples by rate
  // shift (n = 32 >> shift: the lowest n subbands through an n-band synthesis). V and Pos
  // are the channel's synthesis state (16 blocks of 48 values and the newest block).
  void (*Synth[3])(float (*V)[48], uint32_t& Pos, const float (*In)[32], uint32_t Slots, float* Out);
  // The hybrid filterbank of one granule: Lines (576, subband-major) to 18 time slots of
  // subband samples in Out, frequency inversion applied; Overlap ([slot][subband]) holds
  // the second halves for the next granule.
  void (*Hybrid)(const float* Lines, const THybridBlock& Block, float (*Overlap)[32], float (*Out)[32]);
  // The alias-reduction butterflies of layer III at the boundaries below subbands 1 to
  // Last of Lines (576, subband-major).
  void (*AliasReduce)(float* Lines, uint32_t Last);
};

// The variant that suits the processor, unless one was forced.
const TSynthKernels* SynthKernels();
const TSynthKernels* SynthKernelsBaseline();
// Null when the processor lacks AVX2 and FMA.
const TSynthKernels* SynthKernelsAvx2();
// Forces a variant for every decoder set up afterwards (benchmarks); null undoes it.
void ForceSynthKernels(const TSynthKernels* Kernels);

// One sample rounded to an integer (ties to even) and limited to 16 bits.
inline int32_t RoundClip16(float X) {
  if (X > 32767.0f) X = 32767.0f;
  if (X < -32768.0f) X = -32768.0f;
#if defined(__SSE2__) || defined(__x86_64__)
  return _mm_cvtss_si32(_mm_set_ss(X));
#else
  return int32_t(std::lrintf(X));
#endif
}

// Count samples rounded to integers (ties to even) and limited to 16 bits; with R, the
// two channels interleaved.
void Emit16(const float* L, const float* R, uint32_t Count, int16_t* Out);

}  // namespace MpegAudio
