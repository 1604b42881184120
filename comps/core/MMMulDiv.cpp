/*
 * Scales and interpolates numbers, holding the intermediate product in a wider type than the
 * 32-bit operands. The integer functions report a zero divisor and a result out of range alike, as
 * EDivByZero. They differ in rounding: MulDivTrunc and InterpolateInt cut toward zero, MulDivRound
 * takes halves away from zero, and MulDiv64 and InterpolateRound take halves to even.
 */
#include "MMMulDiv.h"

#include <cmath>
#include <limits>

#include "rtl/SysUtils.h"

namespace {

[[noreturn]] void DivisionError() { throw EDivByZero("Division by zero"); }

int32_t FitLong(int64_t Value) {
  if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max()) DivisionError();
  return int32_t(Value);
}

// Nearest integer, halves to the even neighbour, whatever the rounding mode in force.
long double RoundHalfEven(long double Value) {
  const long double Lower = std::floor(Value);
  const long double Diff = Value - Lower;
  if (Diff < 0.5L) return Lower;
  if (Diff > 0.5L) return Lower + 1;
  // On a tie the even neighbour wins: 2.5 gives 2, 3.5 gives 4 and -2.5, with Lower -3, gives -2.
  return std::fmod(Lower, 2.0L) == 0 ? Lower : Lower + 1;
}

}  // namespace

int32_t MulDivTrunc(int32_t A, int32_t B, int32_t C) {
  if (C == 0) DivisionError();
  return FitLong(int64_t(A) * B / C);
}

int32_t MulDivRound(int32_t A, int32_t B, int32_t C) {
  if (C == 0) DivisionError();
  const int64_t Product = int64_t(A) * B;
  const int64_t Quotient = Product / C;
  // The remainder carries the product's sign, so the correction works for negatives too: -7 / 2
  // gives -3 and -1, corrected to -4.
  const int64_t Remainder = Product % C;
  FitLong(Quotient);
  // Twice the remainder reaches the divisor exactly at a half: the correction then
  // moves the quotient away from zero.
  return FitLong(Quotient + (2 * Remainder) / C);
}

int64_t MulDiv64(int64_t A, int64_t B, int64_t C) {
  if (C == 0) DivisionError();
  const long double Value = RoundHalfEven(static_cast<long double>(A) * B / C);
  // The quotient must fit a 64-bit integer; -2^63 is the one bound that is exact.
  if (!(Value >= -0x1p63L && Value < 0x1p63L)) DivisionError();
  return int64_t(Value);
}

void DivModWord(uint32_t Dividend, uint16_t Divisor, uint16_t& Result, uint16_t& Remainder) {
  if (Divisor == 0) DivisionError();
  const uint32_t Quotient = Dividend / Divisor;
  // Checked before either output is written, so a raise leaves both untouched.
  if (Quotient > 0xFFFF) DivisionError();
  Result = uint16_t(Quotient);
  Remainder = uint16_t(Dividend % Divisor);
}

// Only the low five bits of Count matter: 33 shifts by 1, and 32 leaves Value unchanged.
int32_t SarLong(int32_t Value, int32_t Count) { return Value >> (Count & 31); }

int32_t InterpolateInt(int32_t X, int32_t X1, int32_t X2, int32_t Y1, int32_t Y2) {
  const int64_t Span = int64_t(X2) - X1;
  if (Span == 0) DivisionError();
  // Each Y is weighted by the distance to the opposite end: X = 3 between 0 and 10, with Y from 10
  // to 20, gives (60 + 70) / 10 = 13.
  const int64_t Sum = (int64_t(X) - X1) * Y2 + (int64_t(X2) - X) * Y1;
  return FitLong(Sum / Span);
}

int32_t InterpolateRound(int32_t X, int32_t X1, int32_t X2, int32_t Y1, int32_t Y2) {
  if (X1 == X2) DivisionError();
  const long double Value =
      RoundHalfEven(((static_cast<long double>(X) - X1) * Y2 + (static_cast<long double>(X2) - X) * Y1) /
                    (static_cast<long double>(X2) - X1));
  if (!(Value >= std::numeric_limits<int32_t>::min() && Value <= std::numeric_limits<int32_t>::max())) DivisionError();
  return int32_t(Value);
}

double InterpolateFloat(double X, double X1, double X2, double Y1, double Y2) {
  if (X1 == X2) DivisionError();
  return ((X - X1) * Y2 + (X2 - X) * Y1) / (X2 - X1);
}
