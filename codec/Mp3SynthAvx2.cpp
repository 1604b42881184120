// The inner loops built for processors with AVX2 and FMA.
#include "Mp3SynthKernel.h"

#if defined(__x86_64__)
const mp3_SynthKernels* mp3_KernelsAvx2Build() {
  static const mp3_SynthKernels k = MakeKernels();
  return &k;
}
#endif
