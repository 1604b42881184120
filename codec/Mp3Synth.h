#pragma once
// Polyphase synthesis: subband samples to PCM, with the rate shift (fewer subbands and
// every 2^shift-th window row), 16-bit, unsigned 8-bit or float output.
#include <cstdint>

// Subband samples of one granule and channel: 18 time slots of 32 subbands.
using mp3_GranuleSamples = float[18][32];

enum mp3_SynthOutput { soInt16, soUInt8, soFloat };

// The inner loops, in the variant that suits the processor.
struct mp3_SynthKernels {
  // One granule of one channel into 18 x n float samples, by rate shift (n = 32 >> shift).
  void (*Synth[3])(float (*V)[48], uint32_t& Pos, const mp3_GranuleSamples& In, float* Out);
  // DCT-IV of 18 values for Subbands (a multiple of 8) subbands at once, subbands along
  // the rows: Z[m][sb] = sum over k of X[k][sb] C[k][m].
  void (*Dct4Block)(const float (*X)[32], uint32_t Subbands, const float (*C)[24], float (*Z)[32]);
};
// The inner loops in the variant that suits the processor, unless one was forced.
const mp3_SynthKernels* mp3_Kernels();
const mp3_SynthKernels* mp3_KernelsBaseline();
// Null when the processor lacks AVX2 and FMA.
const mp3_SynthKernels* mp3_KernelsAvx2();
// Forces a variant for every decoder created afterwards (benchmarks); null undoes it.
void mp3_ForceKernels(const mp3_SynthKernels* Kernels);

class mp3_Synthesis {
 public:
  using TOutput = mp3_SynthOutput;
  static constexpr TOutput soInt16 = ::soInt16, soUInt8 = ::soUInt8, soFloat = ::soFloat;

  void Init(uint32_t RateShift);
  void Reset();
  // One granule of Channels (1 or 2) channels, interleaved into Out; returns the end of
  // what was written.
  uint8_t* SynthesizeGranule(const mp3_GranuleSamples* In, uint32_t Channels, TOutput Format, uint8_t* Out);

 private:
  const mp3_SynthKernels* FKernels = nullptr;
  uint32_t FShift = 0;
  uint32_t FPos = 0;  // ring slot of the newest block
  // Per channel, 16 blocks of the matrixed values: A (upper half of the DCT) and B (lower
  // half, reversed), padded to 48 floats.
  alignas(32) float FV[2][16][48] = {};
};
