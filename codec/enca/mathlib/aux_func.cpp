#include "aux_func.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

ErrorRecord* SfbPeEstimate(const float* Values, float Threshold, int32_t Width, float* Out) {
  if (!(Threshold > 1.1754944e-38f)) return ENCA_ERROR(" threshold <= FLT_MIN");
  if (Width < 1) return ENCA_ERROR(" zero sfb width");
  if (!Values || !Out) return ENCA_ERROR("invalid function parameters");
  double pe = 0;
  const double scale = double(Width) / Threshold;
  for (int32_t i = 0; i < Width; ++i) {
    const double r = double(Values[i]) * Values[i] * scale;
    if (r > 1) pe += 1 + std::log2(std::min(r, 1e9)) / 2;
  }
  *Out = float(pe);
  return nullptr;
}

void SortIndicesByValue(const float* Values, int32_t* Indices, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    int32_t j = i;
    while (j > 0 && Values[Indices[j - 1]] > Values[i]) {
      Indices[j] = Indices[j - 1];
      --j;
    }
    Indices[j] = i;
  }
}

int32_t ZeroFloatRange(float* Values, int32_t First, int32_t End, int32_t Stride) {
  if (First >= End) return End;
  for (int32_t i = First; i < End; ++i) Values[intptr_t(i) * Stride] = 0;
  return 0;
}

namespace {

// The 3/4 power when the double estimate y rounds to the same float as the exact value:
// y lies within a few double units of it, so when the 29 bits that rounding to float
// drops are more than 16 units from the rounding boundary both round the same way.
// Otherwise, and outside the normal float range, the power function decides.
inline float RoundedPow34(double d, double y) {
  uint64_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  const int64_t low = int64_t(bits & ((uint64_t(1) << 29) - 1)) - (int64_t(1) << 28);
  const bool clear = (low > 16 || low < -16) && (y > 0x1p-120 || y == 0) && y < 0x1p127;
  return clear ? float(y) : float(std::pow(d, 0.75));
}

}  // namespace

void AbsPow34(const float* X, float* Out, int32_t Count) {
  int32_t i = 0;
#if defined(__SSE2__)
  // Two values at a time through the packed double square root.
  typedef double V2d __attribute__((vector_size(16)));
  typedef int64_t V2l __attribute__((vector_size(16)));
  const V2l magnitude = {INT64_MAX, INT64_MAX};
  for (; i + 2 <= Count; i += 2) {
    const V2d d = V2d(V2l(V2d{double(X[i]), double(X[i + 1])}) & magnitude);
    const V2d y = V2d(_mm_sqrt_pd(__m128d(d * V2d(_mm_sqrt_pd(__m128d(d))))));
    Out[i] = RoundedPow34(d[0], y[0]);
    Out[i + 1] = RoundedPow34(d[1], y[1]);
  }
#endif
  for (; i < Count; ++i) {
    const double d = std::fabs(double(X[i]));
    Out[i] = RoundedPow34(d, std::sqrt(d * std::sqrt(d)));
  }
}
