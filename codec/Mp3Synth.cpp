#include "Mp3Synth.h"

#include <cstring>

#include "Mp3SynthKernel.h"

#if defined(__x86_64__)
const mp3_SynthKernels* mp3_KernelsAvx2();
#endif

const mp3_SynthKernels* mp3_Kernels() {
  static const mp3_SynthKernels baseline = MakeKernels();
#if defined(__x86_64__)
  static const mp3_SynthKernels* chosen =
      (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) ? mp3_KernelsAvx2() : &baseline;
  return chosen;
#else
  return &baseline;
#endif
}

void mp3_Synthesis::Init(uint32_t RateShift) {
  FKernels = mp3_Kernels();
  FShift = RateShift > 2 ? 2 : RateShift;
  Reset();
}

void mp3_Synthesis::Reset() {
  std::memset(FV, 0, sizeof FV);
  FPos = 0;
}

uint8_t* mp3_Synthesis::SynthesizeGranule(const mp3_GranuleSamples* In, uint32_t Channels, TOutput Format,
                                          uint8_t* Out) {
  const uint32_t n = 32u >> FShift;
  const uint32_t bytes = Format == soInt16 ? 2 : Format == soUInt8 ? 1 : 4;
  uint32_t pos = FPos;
  for (uint32_t c = 0; c < Channels; ++c) {
    pos = FPos;
    FKernels->Synth[FShift](FV[c], pos, In[c], Channels, Format, Out, c);
  }
  FPos = pos;
  return Out + 18 * n * Channels * bytes;
}
