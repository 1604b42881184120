#pragma once
// Unpredictability of spectrum lines: how far each line of the current spectrum lies from
// what the two spectra before it predict (0 a steady tone, towards 1 noise), or, for the
// peak filters, how little the line stands out from its neighbours.
#include <cstdint>

enum : int32_t {
  CHAOS_EUCLID = 0,       // "euclidic dist."
  CHAOS_FAST_EUCLID = 1,  // "fast euclidic dist."
  CHAOS_PEAK = 2,         // "peak filter"
  CHAOS_FAST_PEAK = 3,    // "fast peak filter"
  CHAOS_COMBINED = 4,     // "combination of 0 and 2"
};

// Spectra are interleaved complex lines (re, im). Writes lines 0 .. count-1 of out and
// returns 1; an unknown method is reported on the error stream, fills out with the default
// value and returns 0. The peak filters need 6 lines: with fewer every line gets 1.
int32_t CalculateChaosMeasure(const float* TwoBack, const float* OneBack, const float* Current, int32_t Count,
                              int32_t CombCount, float Default, int32_t Method, float* Out);
