#include "aux_func.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

void AbsPow34(const float* X, float* Out, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const double d = std::fabs(double(X[i]));
    const double y = std::sqrt(d * std::sqrt(d));
    // The 29 bits that rounding to float drops, against the rounding boundary: y lies
    // within a few double units of the exact power, so at more than 16 from the boundary
    // both round the same way.
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const int64_t low = int64_t(bits & ((uint64_t(1) << 29) - 1)) - (int64_t(1) << 28);
    const bool clear = (low > 16 || low < -16) && (y > 0x1p-120 || y == 0) && y < 0x1p127;
    Out[i] = clear ? float(y) : float(std::pow(d, 0.75));
  }
}
