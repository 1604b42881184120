#pragma once
// The routine table behind the transforms of MMFFT, filled once at start-up with the
// portable kernels and, where the processor has them, vector versions.
#include <cstdint>

#include "MMFFT.h"

struct TFFTRoutines {
  void (*Scale)(int32_t Count, float Factor, float* Data);
  void (*ComplexMultiply)(int32_t Count, float* A, const float* B);
  // The butterflies in natural order in, bit-reversed order out.
  void (*ComplexKernel)(float* Data, int32_t Order, const TFFTTwiddle* Twiddles, const TFFTStageTables* Stages,
                        bool Inverse);
  void (*BitReverseComplex)(float* Data, const int32_t* Table, const TFFTStageTables* Stages, int32_t Count);
  void (*MakeTwiddles)(TFFTTwiddle* Table, int32_t Count, long double Theta);
  void (*MakeRealTable)(float* Table, int32_t Count, long double Phi);
  void (*RealUnpack)(float* Data, const float* Table, int32_t M);
  // The vector kernels' own tables for a transform of 2^Order points, one global
  // block (nil when they need none); raise EOutOfMemory like the other tables.
  TFFTStageTables* (*MakeStages)(int32_t Order);
};

// Fills the table at start-up; Vector false keeps the portable kernels (for tests
// that check both; no transform may run meanwhile).
void FFTInitRoutines(bool Vector = true);
// Replaces entries by vector versions where the processor has them.
void FFTInitVectorRoutines(TFFTRoutines& Routines);
const TFFTRoutines& FFTGetRoutines();
