#pragma once
// A window of n points applied to frames of the masking model's spectra.
#include <cstdint>

#include "../psycommon/errorhnd.h"

struct Window {
  float* Values;
  int32_t N;
};

// Type 0 or 2 (see CalculateWindow); another type is refused with an error record.
ErrorRecord* CreateWindow(Window** Out, int32_t Type, int32_t N);
void DeleteWindow(Window* W);
// frame[i] *= values[i] for i below n.
void ApplyWindow(const Window* W, float* Frame);
