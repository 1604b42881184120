/*
 * Scales an integer by a fraction, working on unsigned magnitudes and putting the sign back last.
 */
#include "win/WinMath.h"

#include <cstdlib>

// For 5 * 1 / 2 it takes (5 + 1) / 2 = 3, and for -5 it gives -3.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  const int64_t Product = int64_t(Number) * Numerator;
  const bool Negative = (Product < 0) != (Denominator < 0);
  const uint64_t Magnitude = uint64_t(std::llabs(Product));
  const uint64_t Divisor = uint64_t(std::llabs(int64_t(Denominator)));
  // Adding half the divisor before dividing rounds halves away from zero.
  const uint64_t Quotient = (Magnitude + Divisor / 2) / Divisor;
  if (Negative ? Quotient > uint64_t(INT32_MAX) + 1 : Quotient > uint64_t(INT32_MAX)) return -1;
  return Negative ? int32_t(-int64_t(Quotient)) : int32_t(Quotient);
}
