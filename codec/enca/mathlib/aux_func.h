#pragma once
// Small helpers of engine A's model.
#include <cstdint>

#include "../psycommon/errorhnd.h"

// Perceptual entropy estimate of one scalefactor band of width values against its
// allowed distortion: the sum, over the values x with r = x^2 x width / threshold above 1,
// of 1 + log2(min(r, 1e9)) / 2.
ErrorRecord* SfbPeEstimate(const float* Values, float Threshold, int32_t Width, float* Out);
// Indices 0 .. count-1 ordered by rising value; equal values keep their order.
void SortIndicesByValue(const float* Values, int32_t* Indices, int32_t Count);
// Zeros the floats at first x stride, (first + 1) x stride, ... below end x stride and
// returns 0; returns end and changes nothing when first is not below end.
int32_t ZeroFloatRange(float* Values, int32_t First, int32_t End, int32_t Stride);
// out[i] = |x[i]|^(3/4), the same float as rounding the double power of the double of
// |x[i]|: two double square roots, and the power itself for the rare results that lie
// too close to a float rounding boundary to tell, and for the results outside the normal
// float range.
void AbsPow34(const float* X, float* Out, int32_t Count);
