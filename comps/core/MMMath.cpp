#include "MMMath.h"

#include <cmath>
#include <limits>

#include "rtl/SysUtils.h"

long double FloatMax(long double X, long double Y) { return Y >= X ? Y : X; }

long double FloatLimit(long double Value, long double Min, long double Max) {
  if (Value < Min) return Min;
  if (Value > Max) return Max;
  return Value;
}

long double FloatMod(long double X, long double Y) { return X - Y * std::trunc(X / Y); }

int32_t FloatFloor(long double X) {
  const long double Value = std::floor(X);
  if (!(Value >= std::numeric_limits<int32_t>::min() && Value <= std::numeric_limits<int32_t>::max()))
    throw EInvalidOp("Invalid floating point operation");
  return int32_t(Value);
}

long double FloatArcTan2(long double Y, long double X) { return std::atan2(Y, X); }

long double FloatLn(long double X) { return std::log(X); }

long double FloatLog2(long double X) { return std::log2(X); }

long double FloatLog10(long double X) { return std::log10(X); }

long double FloatPower(long double Base, long double Exponent) {
  // The product is split into a whole and a fractional part, so that the power of
  // two of the fraction stays within one octave and the whole part is exact.
  const long double Product = Exponent * std::log2(Base);
  if (!std::isfinite(Product)) return std::exp2(Product);
  const long double Whole = std::nearbyint(Product);
  return std::ldexp(std::exp2(Product - Whole), int(FloatLimit(Whole, -100000, 100000)));
}
