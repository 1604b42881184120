#pragma once
// The analysis window of the masking model's spectra: sin^2 over n points.
#include <cstdint>

// Types 0 (long) and 2 (short) give the same shape; any other type is reported on the
// error stream and leaves the values untouched (0 returned, else 1).
int32_t CalculateWindow(float* Values, int32_t N, int32_t Type);
