/*
 * Turns one granule of subband samples per channel into interleaved PCM. Init selects the kernels
 * and must come before SynthesizeGranule; FV and FPos carry the filter history from one granule to
 * the next.
 */
#include "Mp3Synth.h"

#include <cstring>

void mp3_Synthesis::Init(uint32_t RateShift) {
  FKernels = MpegAudio::SynthKernels();
  FShift = RateShift > 2 ? 2 : RateShift;
  Reset();
}

void mp3_Synthesis::Reset() {
  std::memset(FV, 0, sizeof FV);
  FPos = 0;
}

uint8_t* mp3_Synthesis::SynthesizeGranule(const mp3_GranuleSamples* In, uint32_t Channels, TOutput Format,
                                          uint8_t* Out) {
  const uint32_t n = 32u >> FShift, count = 18 * n;
  const uint32_t bytes = Format == soInt16 ? 2 : Format == soUInt8 ? 1 : 4;
  alignas(32) float pcm[2][18 * 32];
  uint32_t pos = FPos;
  for (uint32_t c = 0; c < Channels; ++c) {
    // Each channel starts from the same position, and FPos moves on only after the last one, which
    // keeps the histories aligned.
    pos = FPos;
    FKernels->Synth[FShift](FV[c], pos, In[c], 18, pcm[c]);
  }
  FPos = pos;
  switch (Format) {
    case soInt16:
      MpegAudio::Emit16(pcm[0], Channels == 2 ? pcm[1] : nullptr, count, reinterpret_cast<int16_t*>(Out));
      break;
    case soUInt8:
      // The offset makes the result unsigned: a sample of 0 gives 32768 >> 8 = 128.
      for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < Channels; ++c)
          Out[i * Channels + c] = uint8_t((MpegAudio::RoundClip16(pcm[c][i]) + 32768) >> 8);
      break;
    case soFloat: {
      float* o = reinterpret_cast<float*>(Out);
      for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < Channels; ++c) o[i * Channels + c] = pcm[c][i] * (1.0f / 32768.0f);
      break;
    }
  }
  // Points just past the written data: 2304 bytes on for 16-bit stereo at full rate.
  return Out + count * Channels * bytes;
}
