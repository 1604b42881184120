/*
 * Fills a symmetric sin^2 window from both ends at once, sampled at half-integer points; an even N
 * sets every value.
 */
#include "calcwindow.h"

#include <cmath>

#include "../psycommon/errorhnd.h"

int32_t CalculateWindow(float* Values, int32_t N, int32_t Type) {
  if (Type != 0 && Type != 2) {
    FatalError("CalculateWindow() called with invalid window type", __FILE__, __LINE__);
    return 0;
  }
  for (int32_t i = 0; i < N / 2; ++i) {
    const double s = std::sin(3.141592654 / N * (i + 0.5));
    Values[i] = Values[N - 1 - i] = float(s * s);
  }
  return 1;
}
