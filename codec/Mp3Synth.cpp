#include "Mp3Synth.h"

#include <atomic>
#include <cstring>

#include "Mp3SynthKernel.h"

#if defined(__x86_64__)
const mp3_SynthKernels* mp3_KernelsAvx2Build();
#endif

namespace {
std::atomic<const mp3_SynthKernels*> Forced{nullptr};
}

const mp3_SynthKernels* mp3_KernelsBaseline() {
  static const mp3_SynthKernels baseline = MakeKernels();
  return &baseline;
}

const mp3_SynthKernels* mp3_KernelsAvx2() {
#if defined(__x86_64__)
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return have ? mp3_KernelsAvx2Build() : nullptr;
#else
  return nullptr;
#endif
}

const mp3_SynthKernels* mp3_Kernels() {
  if (const mp3_SynthKernels* f = Forced.load(std::memory_order_acquire)) return f;
  static const mp3_SynthKernels* chosen = mp3_KernelsAvx2() ? mp3_KernelsAvx2() : mp3_KernelsBaseline();
  return chosen;
}

void mp3_ForceKernels(const mp3_SynthKernels* Kernels) { Forced.store(Kernels, std::memory_order_release); }

void mp3_Synthesis::Init(uint32_t RateShift) {
  FKernels = mp3_Kernels();
  FShift = RateShift > 2 ? 2 : RateShift;
  Reset();
}

void mp3_Synthesis::Reset() {
  std::memset(FV, 0, sizeof FV);
  FPos = 0;
}

namespace {

inline int32_t RoundClip(float x) {
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32768.0f) x = -32768.0f;
#ifdef MP3_HAVE_SSE
  return _mm_cvtss_si32(_mm_set_ss(x));
#else
  return int32_t(std::lrintf(x));
#endif
}

// 16-bit output: each sum rounded to the nearest integer and limited, the channels
// interleaved.
void Emit16(const float* L, const float* R, uint32_t Count, int16_t* Out) {
  uint32_t i = 0;
#ifdef MP3_HAVE_SSE
  const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
  auto conv = [&](const float* p) {
    const __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), lo), hi));
    const __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(p + 4), lo), hi));
    return _mm_packs_epi32(a, b);
  };
  if (R) {
    for (; i + 8 <= Count; i += 8) {
      const __m128i l = conv(L + i), r = conv(R + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 2 * i), _mm_unpacklo_epi16(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
  } else {
    for (; i + 8 <= Count; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), conv(L + i));
  }
#endif
  for (; i < Count; ++i) {
    if (R) {
      Out[2 * i] = int16_t(RoundClip(L[i]));
      Out[2 * i + 1] = int16_t(RoundClip(R[i]));
    } else {
      Out[i] = int16_t(RoundClip(L[i]));
    }
  }
}

}  // namespace

uint8_t* mp3_Synthesis::SynthesizeGranule(const mp3_GranuleSamples* In, uint32_t Channels, TOutput Format,
                                          uint8_t* Out) {
  const uint32_t n = 32u >> FShift, count = 18 * n;
  const uint32_t bytes = Format == soInt16 ? 2 : Format == soUInt8 ? 1 : 4;
  alignas(32) float pcm[2][18 * 32];
  uint32_t pos = FPos;
  for (uint32_t c = 0; c < Channels; ++c) {
    pos = FPos;
    FKernels->Synth[FShift](FV[c], pos, In[c], pcm[c]);
  }
  FPos = pos;
  switch (Format) {
    case soInt16: Emit16(pcm[0], Channels == 2 ? pcm[1] : nullptr, count, reinterpret_cast<int16_t*>(Out)); break;
    case soUInt8:
      for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < Channels; ++c) Out[i * Channels + c] = uint8_t((RoundClip(pcm[c][i]) + 32768) >> 8);
      break;
    case soFloat: {
      float* o = reinterpret_cast<float*>(Out);
      for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < Channels; ++c) o[i * Channels + c] = pcm[c][i] * (1.0f / 32768.0f);
      break;
    }
  }
  return Out + count * Channels * bytes;
}
