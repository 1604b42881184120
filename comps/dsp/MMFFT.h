#pragma once
// Fourier transforms and analysis windows: the one transform implementation of the
// set, used by the FFT filter, the spectrum displays and the plug-in host.
//
// Every transform works in place on single-precision floats, with a setup record per
// length (2^order) whose tables are computed once. Complex arrays are N interleaved
// (real, imaginary) pairs. A real array is N floats in and N/2 pairs out: the first
// N/2 bins of the forward DFT, bin 0 carrying the DC value with imaginary part 0 (the
// Nyquist bin is not kept).
//
// The kernels run through a routine table filled once at start-up, with vector
// versions where the processor has them. A setup is never changed after its creation
// and may serve several threads at once.
#include <cstdint>

enum TMMFFTWindow { fwRectangular, fwHamming, fwHanning, fwBlackman, fwGaussian, fwWelch, fwParzen };

// cos(k·θ), −sin(k·θ), cos(3k·θ), −sin(3k·θ) for k = record index + 1.
struct TFFTTwiddle {
  float C1, S1, C3, S3;
};

// Tables the vector kernels read per stage; built beside the others, private.
struct TFFTStageTables;

struct TFFTComplexSetup {
  int32_t Order;
  int32_t Length;         // N complex points
  float InvLength;        // 1/N
  int32_t* BitReverse;    // N entries
  TFFTTwiddle* Twiddles;  // N/4 records, θ = 2π/N
  TFFTStageTables* Stages;
};

struct TFFTRealSetup {
  int32_t Order;
  int32_t Length;         // N real points
  float InvLength;        // 1/N
  int32_t* BitReverse;    // N/2 entries, for the half-length complex transform
  TFFTTwiddle* Twiddles;  // N/8 records, θ = 2π/(N/2)
  float* Unpack;          // N/4 pairs: 0.5·cos(kφ), 0.5 − 0.5·sin(kφ), φ = 2π/N
  TFFTStageTables* Stages;
};

using PFFTComplexSetup = TFFTComplexSetup*;
using PFFTRealSetup = TFFTRealSetup*;

// The window's value at Index of Length points, rounded to a single; any ordinal above
// fwParzen is rectangular.
float FFTWindowValue(int32_t Window, int32_t Index, int32_t Length);
// Table[i] = floor(FFTWindowValue(Window, i, 2^Order) · 32767 + 0.5).
void FFTBuildWindowTable(int32_t* Table, int32_t Window, int32_t Order);
// Table[i] = i with its Order low bits reversed.
void FFTBuildBitReverse(int32_t* Table, int32_t Order);

// Nil for an order outside 1 … 31; raises EOutOfMemory when the tables cannot be had.
TFFTComplexSetup* FFTCreateComplex(int32_t Order);
void FFTFreeComplex(TFFTComplexSetup*& Setup);
// Direction −1 is the inverse kernel, any other value the forward one; every negative
// direction then scales by 1/N (so −2 is the forward transform scaled by 1/N).
void FFTComplex(const TFFTComplexSetup* Setup, float* Data, int32_t Direction);

TFFTRealSetup* FFTCreateReal(int32_t Order);
void FFTFreeReal(TFFTRealSetup*& Setup);
// The forward transform; Direction is accepted for the callers' sake and ignored.
void FFTReal(const TFFTRealSetup* Setup, float* Data, int32_t Direction = 1);

// Data[0 … Count−1] ·= Factor.
void FFTScale(int32_t Count, float Factor, float* Data);
// A[k] ← A[k]·B[k] for Count complex values; nothing for Count ≤ 0 or a nil array.
void FFTComplexMultiply(int32_t Count, float* A, const float* B);
