#pragma once
// Multiply-divide with a wide intermediate, linear interpolation and shifts. These
// carry the exact rounding of the position conversions, time texts and fade ramps.
// A zero divisor, or a quotient that does not fit its result, raises the run time's
// division error (EDivByZero); callers keep to the ranges.
#include <cstdint>

// A * B div C with a 64-bit product, truncating toward zero.
int32_t MulDivTrunc(int32_t A, int32_t B, int32_t C);
// A * B / C with a 64-bit product, halves rounded away from zero.
int32_t MulDivRound(int32_t A, int32_t B, int32_t C);
// A * B / C in extended precision, rounded to the nearest integer, ties to even.
int64_t MulDiv64(int64_t A, int64_t B, int64_t C);
// One 32-by-16-bit unsigned division whose quotient must fit in 16 bits.
void DivModWord(uint32_t Dividend, uint16_t Divisor, uint16_t& Result, uint16_t& Remainder);
// Arithmetic shift right by Count mod 32.
int32_t SarLong(int32_t Value, int32_t Count);
// The value at X on the line through (X1, Y1) and (X2, Y2):
// ((X - X1) * Y2 + (X2 - X) * Y1) / (X2 - X1).
// Integer form: 64-bit products and sum, truncating.
int32_t InterpolateInt(int32_t X, int32_t X1, int32_t X2, int32_t Y1, int32_t Y2);
// Floating form, rounded to nearest with ties to even.
int32_t InterpolateRound(int32_t X, int32_t X1, int32_t X2, int32_t Y1, int32_t Y2);
// Floating form.
double InterpolateFloat(double X, double X1, double X2, double Y1, double Y2);
