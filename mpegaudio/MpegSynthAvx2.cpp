// The inner loops built for processors with AVX2 and FMA.
#include "MpegSynthKernel.h"

#if defined(__x86_64__)
namespace MpegAudio {
const TSynthKernels* SynthKernelsAvx2Build() {
  static const TSynthKernels k = MakeKernels();
  return &k;
}
}  // namespace MpegAudio
#endif
