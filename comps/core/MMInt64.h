#pragma once
// 64-bit integer division for the position arithmetic: quotients truncate toward
// zero and remainders take the sign of the dividend. A zero divisor raises the run
// time's division error (EDivByZero).
#include <cstdint>

// Dividend div Divisor. The divisor is widened without sign: callers pass positive
// divisors.
int64_t Int64DivInt(int32_t Divisor, int64_t Dividend);
// The remainder of Int64DivInt, with the sign of the dividend.
int64_t Int64ModInt(int32_t Divisor, int64_t Dividend);
// Signed 64-bit quotient, truncating.
int64_t Int64Div(int64_t Dividend, int64_t Divisor);
// Signed 64-bit remainder, with the sign of the dividend.
int64_t Int64Mod(int64_t Dividend, int64_t Divisor);
