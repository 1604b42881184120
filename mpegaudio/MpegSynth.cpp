/*
 * Prepares the float tables for the hybrid synthesis, selects a set of synthesis kernels for the
 * processor, and converts float samples to 16-bit output. SynthKernels returns a forced set if
 * there is one, otherwise a choice made once between the AVX2 and baseline sets. Making that
 * choice also builds the hybrid tables, which take their windows and alias factors from
 * Layer3Tables.
 */
#include "MpegSynth.h"

#include <atomic>
#include <cmath>

#include "MpegLayer3.h"
#include "MpegSynthKernel.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#define MPEG_HAVE_SSE 1
#endif

namespace MpegAudio {

#if defined(__x86_64__)
const TSynthKernels* SynthKernelsAvx2Build();
#endif

namespace {
// Null means no override. The pointer is stored as it is, so a forced set must outlive its use.
std::atomic<const TSynthKernels*> Forced{nullptr};

struct THybridTablesBuilt : THybridTables {
  THybridTablesBuilt() : THybridTables() {
    const TLayer3Tables& l3 = Layer3Tables();
    for (int k = 0; k < 18; ++k) Dct4Pre[k] = float(0.5 / std::cos(M_PI * (2 * k + 1) / 72.0));
    for (int k = 0; k < 9; ++k) Dct4Twiddle[k] = float(0.5 / std::cos(M_PI * (2 * k + 1) / 36.0));
    for (int m = 0; m < 9; ++m)
      for (int k = 0; k < 5; ++k) Dct9[m][k] = float(std::cos(M_PI * (2 * k + 1) * m / 18.0));
    for (int i = 0; i < 36; ++i) {
      LongWin[0][i] = float(l3.Window[0][i]);
      LongWin[1][i] = float(l3.Window[1][i]);
      LongWin[3][i] = float(l3.Window[3][i]);
      // Row 2 stays zero because the short window is already multiplied into Short below.
      LongWin[2][i] = 0.0f;
    }
    for (int i = 0; i < 8; ++i) {
      // The Rev arrays hold the same factors in reverse order, so entry 7 of AliasCsRev equals
      // entry 0 of AliasCs.
      AliasCs[i] = AliasCsRev[7 - i] = float(l3.AliasCs[i]);
      AliasCa[i] = AliasCaRev[7 - i] = float(l3.AliasCa[i]);
    }
    for (int k = 0; k < 6; ++k)
      for (int n = 0; n < 12; ++n)
        Short[k][n] = float(std::cos(M_PI / 24.0 * (2 * n + 7) * (2 * k + 1)) * l3.Window[2][n]);
  }
};

}  // namespace

const THybridTables& HybridTables() {
  static const THybridTablesBuilt t;
  return t;
}

const TSynthKernels* SynthKernelsBaseline() {
  static const TSynthKernels baseline = MakeKernels();
  return &baseline;
}

const TSynthKernels* SynthKernelsAvx2() {
#if defined(__x86_64__)
  // Both features must be present before the AVX2 build is called; otherwise the null result makes
  // SynthKernels fall back to the baseline.
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return have ? SynthKernelsAvx2Build() : nullptr;
#else
  return nullptr;
#endif
}

const TSynthKernels* SynthKernels() {
  // The override is checked on each call, ahead of the cached choice, so forcing null later brings
  // the automatic choice back.
  if (const TSynthKernels* f = Forced.load(std::memory_order_acquire)) return f;
  // The tables are made here, before the first granule needs them.
  static const TSynthKernels* chosen =
      (HybridTables(), SynthKernelsAvx2() ? SynthKernelsAvx2() : SynthKernelsBaseline());
  return chosen;
}

void ForceSynthKernels(const TSynthKernels* Kernels) { Forced.store(Kernels, std::memory_order_release); }

// Samples must already be scaled to the 16-bit range. A null R means mono; with R given, Out
// receives 2 * Count interleaved values.
void Emit16(const float* L, const float* R, uint32_t Count, int16_t* Out) {
  uint32_t i = 0;
#ifdef MPEG_HAVE_SSE
  const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
  auto conv = [&](const float* p) {
    // Clamping comes before the conversion, because a float beyond the 32-bit range would convert
    // to the most negative integer and turn a loud positive peak into -32768.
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
  // Finishes what the blocks of eight leave over, 4 of 20 samples for example, or does all the
  // work when SSE is not compiled in.
  for (; i < Count; ++i) {
    if (R) {
      Out[2 * i] = int16_t(RoundClip16(L[i]));
      Out[2 * i + 1] = int16_t(RoundClip16(R[i]));
    } else {
      Out[i] = int16_t(RoundClip16(L[i]));
    }
  }
}

}  // namespace MpegAudio
