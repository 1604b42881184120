#pragma once
// Integer helpers of the Win32 kernel.
#include <cstdint>

// Number * Numerator / Denominator with a 64-bit product, halves rounded away from
// zero; -1 when Denominator is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator);
