#pragma once
// The routine table behind the transforms of MMFFT, filled once at start-up with the
// portable kernels and, where the processor has them, vector versions.
#include <cstdint>

#include "MMFFT.h"

struct TFFTRoutines {
  void (*Scale)(int32_t Count, float Factor, float* Data);
  void (*ComplexMultiply)(int32_t Count, float* A, const float* B);
  // The butterflies and the reordering: natural order in, the unscaled transform of
  // 2^Order points out in natural order.
  void (*ComplexTransform)(float* Data, int32_t Order, const TFFTTwiddle* Twiddles, const int32_t* BitReverse,
                           const TFFTStageTables* Stages, bool Inverse);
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

// One split-radix butterfly: a[k], b[k] take the sums for the even bins; c[k] and d[k]
// the differences turned a quarter turn (the other way for the inverse) and rotated by
// W^k and W^3k, which are 1 at k = 0.
template <bool Inverse>
inline void FFTButterfly(float* a, float* b, float* c, float* d, int32_t k, const TFFTTwiddle* W) {
  const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
  const float cr = c[2 * k], ci = c[2 * k + 1], dr = d[2 * k], di = d[2 * k + 1];
  a[2 * k] = ar + cr;
  a[2 * k + 1] = ai + ci;
  b[2 * k] = br + dr;
  b[2 * k + 1] = bi + di;
  const float t1r = ar - cr, t1i = ai - ci, t2r = br - dr, t2i = bi - di;
  float ur, ui, vr, vi;
  if (Inverse) {
    ur = t1r - t2i, ui = t1i + t2r, vr = t1r + t2i, vi = t1i - t2r;
  } else {
    ur = t1r + t2i, ui = t1i - t2r, vr = t1r - t2i, vi = t1i + t2r;
  }
  if (!W) {
    c[2 * k] = ur, c[2 * k + 1] = ui, d[2 * k] = vr, d[2 * k + 1] = vi;
    return;
  }
  const float s1 = Inverse ? -W->S1 : W->S1, s3 = Inverse ? -W->S3 : W->S3;
  c[2 * k] = ur * W->C1 - ui * s1;
  c[2 * k + 1] = ur * s1 + ui * W->C1;
  d[2 * k] = vr * W->C3 - vi * s3;
  d[2 * k + 1] = vr * s3 + vi * W->C3;
}

// Split-radix decimation in frequency over N points at X, the twiddles of the whole
// transform read with Stride = (whole length)/N. The results come out in bit-reversed
// order: the even bins in the first half, bins 4m+1 in the third quarter and bins 4m+3
// in the last. The small sizes are unrolled at compile time.
template <bool Inverse, int32_t N>
inline void FFTSplitRadixFixed(float* X, int32_t Stride, const TFFTTwiddle* Twiddles) {
  if constexpr (N == 2) {
    const float ar = X[0], ai = X[1], br = X[2], bi = X[3];
    X[0] = ar + br;
    X[1] = ai + bi;
    X[2] = ar - br;
    X[3] = ai - bi;
  } else if constexpr (N > 2) {
    constexpr int32_t q = N / 4;
    float* c = X + 4 * q;
    float* d = X + 6 * q;
    for (int32_t k = 0; k < q; ++k)
      FFTButterfly<Inverse>(X, X + 2 * q, c, d, k, k ? &Twiddles[k * Stride - 1] : nullptr);
    FFTSplitRadixFixed<Inverse, N / 2>(X, Stride * 2, Twiddles);
    FFTSplitRadixFixed<Inverse, q>(c, Stride * 4, Twiddles);
    FFTSplitRadixFixed<Inverse, q>(d, Stride * 4, Twiddles);
  }
}

template <bool Inverse>
inline void FFTSplitRadix(float* X, int32_t N, int32_t Stride, const TFFTTwiddle* Twiddles) {
  switch (N) {
    case 1: return;
    case 2: FFTSplitRadixFixed<Inverse, 2>(X, Stride, Twiddles); return;
    case 4: FFTSplitRadixFixed<Inverse, 4>(X, Stride, Twiddles); return;
    case 8: FFTSplitRadixFixed<Inverse, 8>(X, Stride, Twiddles); return;
    case 16: FFTSplitRadixFixed<Inverse, 16>(X, Stride, Twiddles); return;
    default: break;
  }
  const int32_t q = N / 4;
  float* c = X + 4 * q;
  float* d = X + 6 * q;
  for (int32_t k = 0; k < q; ++k) FFTButterfly<Inverse>(X, X + 2 * q, c, d, k, k ? &Twiddles[k * Stride - 1] : nullptr);
  FFTSplitRadix<Inverse>(X, N / 2, Stride * 2, Twiddles);
  FFTSplitRadix<Inverse>(c, q, Stride * 4, Twiddles);
  FFTSplitRadix<Inverse>(d, q, Stride * 4, Twiddles);
}

// One pair (k, M − k) of the unpacking of the half-length transform into the bins of
// the real one.
inline void FFTUnpackPair(float* Data, const float* Table, int32_t M, int32_t K) {
  const float c = Table[2 * (K - 1)], s = Table[2 * (K - 1) + 1];
  float* zk = Data + 2 * K;
  float* zm = Data + 2 * (M - K);
  const float delta = zk[0] - zm[0], sigma = zk[1] + zm[1];
  const float f = delta * s + sigma * c, g = sigma * s - delta * c;
  const float zkr = zk[0], zki = zk[1], zmr = zm[0], zmi = zm[1];
  zk[0] = zmr + f;
  zm[0] = zkr - f;
  zk[1] = g - zmi;
  zm[1] = g - zki;
}
