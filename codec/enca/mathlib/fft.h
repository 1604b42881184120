#pragma once
// Engine A's spectral arithmetic: an in-place mixed-radix complex FFT of any length whose
// factors it supports, a real FFT built on it, and the windowed-sinc design of the input
// resampler. Plain functions on caller-owned arrays: nothing allocated, no state, safe on
// any number of threads.
#include <cstdint>

// Singleton's interface: ntot complex values, a dimension of length n within a span of
// nspan values, |isn| the step between values (2 for interleaved data), its sign the
// exponent's sign. Unscaled. 1 on success; 0 for a length below 2, more than 11 factors,
// an odd prime factor above 23 or a square-free part above 210 (the data are then left
// as they were).
int32_t MixedRadixFft(float* Re, float* Im, int32_t Ntot, int32_t N, int32_t Nspan, int32_t Isn);
// X[k] = sum x[j] exp(sign 2 pi i j k / n) over interleaved (re, im) pairs, in place.
int32_t ComplexFft(float* Data, int32_t N, int32_t Sign);
// The forward spectrum of n real samples (n even), in place: data[0] = X[0], data[1] = 0,
// data[2k], data[2k+1] = X[k] for k = 1 .. n/2 - 1. Always 1.
int32_t RealFft(float* Data, int32_t N);
// One half of a Kaiser-windowed sinc lowpass, centre first.
void DesignWindowedSinc(double* Out, int32_t Count, double Cutoff, double Beta, int32_t Oversampling);
// The factors of n in the order the transform uses them; the count, or 0 for a refused
// length.
int32_t FftFactors(int32_t N, int32_t* Factors);
