/*
 * Rates how predictable spectrum lines are, keeping no state between calls, so the caller has to
 * hand over the three spectra in the right time order. CalculateChaosMeasure picks the measure by
 * Method: Euclid extrapolates a line from the two earlier spectra, while Peak looks at the current
 * spectrum alone. The combined method runs both and keeps the smaller rating for the lines below
 * CombCount.
 */
#include "chaosmes.h"

#include <algorithm>
#include <cmath>

#include "../mathlib/vec4.h"
#include "errorhnd.h"

namespace {

constexpr float FltMin = 1.1754944e-38f;

// Predicts each line from the two before it and measures the distance of the current one.
// Strict: all three squared magnitudes above 1e-6 (method 0), else at least 1e-6. Four
// lines at a time, each computed as the single line would be and the default chosen
// afterwards; the rest one by one.
void Euclid(const float* x2, const float* x1, const float* x0, int32_t count, float def, bool strict, bool fast,
            float* out) {
  int32_t k = 0;
  const V4 floor = Splat4(1e-6f), two = Splat4(2), one = Splat4(1);
  for (; k + 4 <= count; k += 4) {
    V4 a0, b0, a1, b1, a2, b2;
    LoadPairs4(x0 + 2 * k, a0, b0);
    LoadPairs4(x1 + 2 * k, a1, b1);
    LoadPairs4(x2 + 2 * k, a2, b2);
    const V4 e0 = a0 * a0 + b0 * b0, e1 = a1 * a1 + b1 * b1, e2 = a2 * a2 + b2 * b2;
    // Lanes that fail still go through the divisions below, possibly by zero; Select4 then
    // replaces their results with the default.
    const V4i ok =
        strict ? ((e0 > floor) & (e1 > floor) & (e2 > floor)) : ((e0 >= floor) & (e1 >= floor) & (e2 >= floor));
    const V4 dot = a1 * a2 + b1 * b2;
    V4 pr, pi;
    if (fast) {
      // The bracket is X2 mirrored about the direction of X1 and scaled by e1; dividing by e2
      // gives length r1 * r1 / r2 without a square root. With r1 = 3 and r2 = 2 the prediction is
      // 4.5 long.
      pr = (two * dot * a1 - e1 * a2) / e2;
      pi = (two * dot * b1 - e1 * b2) / e2;
    } else {
      // The mirrored X2 has length r2, and g stretches it to 2 r1 - r2. With r1 = 3 and r2 = 2, g
      // is 2 and the length becomes 4.
      const V4 e = dot / e1, g = two * Sqrt4(e1) / Sqrt4(e2) - one;
      pr = (two * e * a1 - a2) * g;
      pi = (two * e * b1 - b2) * g;
    }
    const V4 dr = a0 - pr, di = b0 - pi;
    const V4 v = Sqrt4(dr * dr + di * di) / (Sqrt4(e0) + Sqrt4(pr * pr + pi * pi));
    Store4(out + k, Select4(ok, v, Splat4(def)));
  }
  for (; k < count; ++k) {
    const float a0 = x0[2 * k], b0 = x0[2 * k + 1], a1 = x1[2 * k], b1 = x1[2 * k + 1], a2 = x2[2 * k],
                b2 = x2[2 * k + 1];
    const float e0 = a0 * a0 + b0 * b0, e1 = a1 * a1 + b1 * b1, e2 = a2 * a2 + b2 * b2;
    const bool ok = strict ? (e0 > 1e-6f && e1 > 1e-6f && e2 > 1e-6f) : (e0 >= 1e-6f && e1 >= 1e-6f && e2 >= 1e-6f);
    if (!ok) {
      out[k] = def;
      continue;
    }
    const float dot = a1 * a2 + b1 * b2;  // Re(X1 conj X2)
    float pr, pi;
    if (fast) {
      // Phase 2 phi1 - phi2, magnitude r1^2 / r2.
      pr = (2 * dot * a1 - e1 * a2) / e2;
      pi = (2 * dot * b1 - e1 * b2) / e2;
    } else {
      // Phase 2 phi1 - phi2, magnitude 2 r1 - r2.
      const float e = dot / e1, g = 2 * std::sqrt(e1) / std::sqrt(e2) - 1;
      pr = (2 * e * a1 - a2) * g;
      pi = (2 * e * b1 - b2) * g;
    }
    const float dr = a0 - pr, di = b0 - pi;
    // By the triangle inequality the error cannot exceed the sum of both magnitudes, so apart from
    // rounding the result stays within 0 to 1. The divisor is above zero because e0 passed the
    // check.
    out[k] = std::sqrt(dr * dr + di * di) / (std::sqrt(e0) + std::sqrt(pr * pr + pi * pi));
  }
}

constexpr int32_t MaxLines = 1024;

void Peak(const float* x0, int32_t count, bool fast, float* out) {
  count = std::min(count, MaxLines);
  if (count < 6) {
    std::fill(out, out + count, 1.0f);
    return;
  }
  float m[MaxLines];
  for (int32_t k = 0; k < count; ++k) m[k] = std::sqrt(x0[2 * k] * x0[2 * k] + x0[2 * k + 1] * x0[2 * k + 1]);
  for (int32_t k = 2; k <= count - 4; ++k) {
    const float mk = m[k], side = (m[k - 2] + m[k + 2]) / 2;
    if (fast) {
      // A line of magnitude 4 whose neighbours two lines away are both 1 gives q = 0.75 and a
      // rating of 0.0625. A silent line takes q = -1 and so gets 1.
      const float q = mk != 0 ? (mk - side) / mk : -1;
      out[k] = q >= 0 ? (1 - q) * (1 - q) : 1.0f;
    } else {
      const float q = std::max((mk - side) / std::max(mk, FltMin), 0.0f);
      out[k] = std::min((1 - q) * (1 - q), 1.0f);
    }
  }
  // Must come before the tail: with count 6 the mean below reads out[0] and out[1], which the loop
  // did not fill.
  out[0] = out[1] = out[2];
  const float tail = (out[count - 6] + out[count - 5] + out[count - 4]) / 3;
  out[count - 3] = out[count - 2] = out[count - 1] = tail;
}

}  // namespace

int32_t CalculateChaosMeasure(const float* TwoBack, const float* OneBack, const float* Current, int32_t Count,
                              int32_t CombCount, float Default, int32_t Method, float* Out) {
  if (Count <= 0) return 1;
  switch (Method) {
    case CHAOS_EUCLID: Euclid(TwoBack, OneBack, Current, Count, Default, true, false, Out); return 1;
    case CHAOS_FAST_EUCLID: Euclid(TwoBack, OneBack, Current, Count, Default, false, true, Out); return 1;
    case CHAOS_PEAK:
    case CHAOS_FAST_PEAK: Peak(Current, Count, Method == CHAOS_FAST_PEAK, Out); return 1;
    case CHAOS_COMBINED: {
      // Peak computes real values up to its count minus 4, so five extra lines keep the averaged
      // tail out of the lines below CombCount. For 20 lines it gets 25 and computes 2 to 21.
      const int32_t peakLines = std::min(CombCount + 5, Count);
      float peak[MaxLines];
      Peak(Current, peakLines, false, peak);
      Euclid(TwoBack, OneBack, Current, Count, Default, false, false, Out);
      for (int32_t k = 0; k < std::min(CombCount, peakLines); ++k) {
        const float e0 = Current[2 * k] * Current[2 * k] + Current[2 * k + 1] * Current[2 * k + 1];
        const float e1 = OneBack[2 * k] * OneBack[2 * k] + OneBack[2 * k + 1] * OneBack[2 * k + 1];
        const float e2 = TwoBack[2 * k] * TwoBack[2 * k] + TwoBack[2 * k + 1] * TwoBack[2 * k + 1];
        // Lines too weak for Euclid keep the default, even if the peak filter would rate them
        // lower.
        if (e0 >= 1e-6f && e1 >= 1e-6f && e2 >= 1e-6f) Out[k] = std::min(Out[k], peak[k]);
      }
      return 1;
    }
    default:
      FatalError("CalculateChaosMeasure() called with unknown chaos method", __FILE__, __LINE__);
      std::fill(Out, Out + Count, Default);
      return 0;
  }
}
