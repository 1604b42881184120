// The transform kernels for processors with AVX2 and FMA. A transform of 16 points and
// more runs iteratively on four complex values at a time: radix-4 decimation-in-
// frequency stages (with one radix-2 stage of 8 points where the order is odd), each
// with its own twiddle table held as duplicated real and imaginary parts, and a last
// pass that does the 4-point butterflies and the bit reversal together: a 4 × 4 block
// of complex values is transposed on load, the butterflies run across the vectors, and
// each result vector is already a row of the reordered output. Built with -mavx2 -mfma
// and chosen at start-up only where the processor has both.
#include <immintrin.h>

#include <cmath>

#include "MMFFTKernel.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"

struct TFFTStageTables {
  int32_t Order;
  // For each radix-4 stage of 2^s points (s ≥ 4, s of the order's parity): per group of
  // four k, the real parts of W^k, the imaginary parts of W^k, then the same for W^2k
  // and W^3k, each part twice (eight floats a vector).
  const float* Stage[32];
  // The reversal of the Order − 4 middle bits of an index, for each of N/16 values.
  const int32_t* Middle;
};

namespace {

constexpr long double TwoPi = 6.283185307179586476925286766559L;

// The butterflies and the reordering where no vector tables were made (below 16
// points): the portable routine in place at start-up.
void (*PortableTransform)(float*, int32_t, const TFFTTwiddle*, const int32_t*, const TFFTStageTables*, bool);

inline __m256 Swap(__m256 X) { return _mm256_permute_ps(X, 0xB1); }

// Negates the imaginary parts.
inline __m256 OddSign() { return _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f); }

// X·W, or X·conj(W) for the inverse, with W given as duplicated real and imaginary parts.
template <bool Inverse>
inline __m256 Mul(__m256 X, __m256 Re, __m256 Im) {
  const __m256 t = _mm256_mul_ps(Swap(X), Im);
  return Inverse ? _mm256_fmsubadd_ps(X, Re, t) : _mm256_fmaddsub_ps(X, Re, t);
}

// X·W, or X·conj(W), with W interleaved.
template <bool Inverse>
inline __m256 Rotate(__m256 X, __m256 W) {
  return Mul<Inverse>(X, _mm256_moveldup_ps(W), _mm256_movehdup_ps(W));
}

// The 4-point butterfly of x0 … x3: y0 … y3 are its bins 0 … 3.
template <bool Inverse>
inline void Butterfly4(__m256 x0, __m256 x1, __m256 x2, __m256 x3, __m256& y0, __m256& y1, __m256& y2, __m256& y3) {
  const __m256 a0 = _mm256_add_ps(x0, x2), a1 = _mm256_sub_ps(x0, x2);
  const __m256 b0 = _mm256_add_ps(x1, x3), b1 = _mm256_sub_ps(x1, x3);
  // t = −i·b1; the inverse turns the other way.
  const __m256 t = _mm256_xor_ps(Swap(b1), OddSign());
  y0 = _mm256_add_ps(a0, b0);
  y2 = _mm256_sub_ps(a0, b0);
  y1 = Inverse ? _mm256_sub_ps(a1, t) : _mm256_add_ps(a1, t);
  y3 = Inverse ? _mm256_add_ps(a1, t) : _mm256_sub_ps(a1, t);
}

// A radix-4 stage over blocks of L = 4q points: bins 4m, 4m+2, 4m+1 and 4m+3 of each
// block go to its quarters in that order (the bit-reversed order of two radix-2 stages).
template <bool Inverse>
void Radix4Stage(float* X, int32_t N, int32_t L, const float* W) {
  const int32_t q = L / 4;
  for (int32_t Base = 0; Base < N; Base += L) {
    float* p = X + 2 * Base;
    const float* w = W;
    for (int32_t k = 0; k < q; k += 4, p += 8, w += 48) {
      __m256 y0, y1, y2, y3;
      Butterfly4<Inverse>(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 2 * q), _mm256_loadu_ps(p + 4 * q),
                          _mm256_loadu_ps(p + 6 * q), y0, y1, y2, y3);
      _mm256_storeu_ps(p, y0);
      _mm256_storeu_ps(p + 2 * q, Mul<Inverse>(y2, _mm256_loadu_ps(w + 16), _mm256_loadu_ps(w + 24)));
      _mm256_storeu_ps(p + 4 * q, Mul<Inverse>(y1, _mm256_loadu_ps(w), _mm256_loadu_ps(w + 8)));
      _mm256_storeu_ps(p + 6 * q, Mul<Inverse>(y3, _mm256_loadu_ps(w + 32), _mm256_loadu_ps(w + 40)));
    }
  }
}

// A radix-2 stage over blocks of 8 points: the sums to the first half, the differences
// rotated by W8^k to the second.
template <bool Inverse>
void Radix2Stage8(float* X, int32_t N) {
  constexpr float h = 0.70710678118654752440f;
  const __m256 w = _mm256_setr_ps(1, 0, h, -h, 0, -1, -h, -h);
  for (int32_t Base = 0; Base < N; Base += 8) {
    float* p = X + 2 * Base;
    const __m256 x0 = _mm256_loadu_ps(p), x1 = _mm256_loadu_ps(p + 8);
    _mm256_storeu_ps(p, _mm256_add_ps(x0, x1));
    _mm256_storeu_ps(p + 8, Rotate<Inverse>(_mm256_sub_ps(x0, x1), w));
  }
}

// Rows R0 … R3 of four complex values become their columns.
inline void Transpose(__m256& R0, __m256& R1, __m256& R2, __m256& R3) {
  const __m256d r0 = _mm256_castps_pd(R0), r1 = _mm256_castps_pd(R1);
  const __m256d r2 = _mm256_castps_pd(R2), r3 = _mm256_castps_pd(R3);
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  R0 = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
  R1 = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
  R2 = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
  R3 = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
}

// The 4-point butterflies of the four blocks (a, B, ·), a = 0 … 3 (a the top two bits
// of an index, B the middle ones); result r of block a lands at (r, rev B, rev a).
template <bool Inverse>
inline void LastBlock(const float* X, int32_t Quarter, int32_t B, __m256& y0, __m256& y1, __m256& y2, __m256& y3) {
  const float* p = X + 8 * B;
  // Rows in the order a = 0, 2, 1, 3, so that lane j holds block rev j.
  __m256 c0 = _mm256_loadu_ps(p), c1 = _mm256_loadu_ps(p + 4 * Quarter);
  __m256 c2 = _mm256_loadu_ps(p + 2 * Quarter), c3 = _mm256_loadu_ps(p + 6 * Quarter);
  Transpose(c0, c1, c2, c3);
  Butterfly4<Inverse>(c0, c1, c2, c3, y0, y1, y2, y3);
}

template <bool Inverse>
void LastPass(float* X, int32_t N, const int32_t* Middle) {
  const int32_t Quarter = N / 4;  // complex values in a quarter
  for (int32_t B = 0; B < N / 16; ++B) {
    const int32_t R = Middle[B];
    if (R < B) continue;
    __m256 y0, y1, y2, y3;
    LastBlock<Inverse>(X, Quarter, B, y0, y1, y2, y3);
    if (R != B) {
      __m256 z0, z1, z2, z3;
      LastBlock<Inverse>(X, Quarter, R, z0, z1, z2, z3);
      float* p = X + 8 * B;
      _mm256_storeu_ps(p, z0);
      _mm256_storeu_ps(p + 2 * Quarter, z1);
      _mm256_storeu_ps(p + 4 * Quarter, z2);
      _mm256_storeu_ps(p + 6 * Quarter, z3);
    }
    float* p = X + 8 * R;
    _mm256_storeu_ps(p, y0);
    _mm256_storeu_ps(p + 2 * Quarter, y1);
    _mm256_storeu_ps(p + 4 * Quarter, y2);
    _mm256_storeu_ps(p + 6 * Quarter, y3);
  }
}

template <bool Inverse>
void Transform(float* X, int32_t Order, const TFFTStageTables* T) {
  const int32_t N = int32_t(1) << Order;
  int32_t s = Order;
  for (; s >= 4; s -= 2) Radix4Stage<Inverse>(X, N, int32_t(1) << s, T->Stage[s]);
  if (s == 3) Radix2Stage8<Inverse>(X, N);
  LastPass<Inverse>(X, N, T->Middle);
}

void ComplexTransformAvx2(float* Data, int32_t Order, const TFFTTwiddle* Twiddles, const int32_t* BitReverse,
                          const TFFTStageTables* Stages, bool Inverse) {
  if (!Stages)
    PortableTransform(Data, Order, Twiddles, BitReverse, Stages, Inverse);
  else if (Inverse)
    Transform<true>(Data, Order, Stages);
  else
    Transform<false>(Data, Order, Stages);
}

void ScaleAvx2(int32_t Count, float Factor, float* Data) {
  const __m256 f = _mm256_set1_ps(Factor);
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) _mm256_storeu_ps(Data + i, _mm256_mul_ps(_mm256_loadu_ps(Data + i), f));
  for (; i < Count; ++i) Data[i] *= Factor;
}

void ComplexMultiplyAvx2(int32_t Count, float* A, const float* B) {
  int32_t k = 0;
  for (; k + 4 <= Count; k += 4)
    _mm256_storeu_ps(A + 2 * k, Rotate<false>(_mm256_loadu_ps(A + 2 * k), _mm256_loadu_ps(B + 2 * k)));
  for (; k < Count; ++k) {
    const float ar = A[2 * k], ai = A[2 * k + 1], br = B[2 * k], bi = B[2 * k + 1];
    A[2 * k] = ar * br - ai * bi;
    A[2 * k + 1] = ar * bi + ai * br;
  }
}

// Four complex values in reverse order.
inline __m256 Reverse(__m256 X) { return _mm256_permute_ps(_mm256_permute2f128_ps(X, X, 1), 0x4E); }

void RealUnpackAvx2(float* Data, const float* Table, int32_t M) {
  const float z0r = Data[0], z0i = Data[1];
  Data[0] = z0r + z0i;
  Data[1] = 0;
  const __m256 evenSign = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
  int32_t k = 1;
  // Four pairs (k, M − k) at a time while the two runs stay apart.
  for (; k + 3 <= M / 2 - 1; k += 4) {
    float* zk = Data + 2 * k;
    float* zm = Data + 2 * (M - k - 3);
    const __m256 a = _mm256_loadu_ps(zk), b = Reverse(_mm256_loadu_ps(zm));
    const __m256 t = _mm256_loadu_ps(Table + 2 * (k - 1));
    const __m256 c = _mm256_moveldup_ps(t), s = _mm256_movehdup_ps(t);
    // (Δ, Σ), then (f, g) = (Δ·s + Σ·c, Σ·s − Δ·c).
    const __m256 d = _mm256_addsub_ps(a, b);
    const __m256 fg = _mm256_fmsubadd_ps(d, s, _mm256_mul_ps(Swap(d), c));
    const __m256 xk = _mm256_addsub_ps(fg, _mm256_sub_ps(_mm256_setzero_ps(), b));
    const __m256 xm = _mm256_xor_ps(_mm256_sub_ps(fg, a), evenSign);
    _mm256_storeu_ps(zk, xk);
    _mm256_storeu_ps(zm, Reverse(xm));
  }
  for (; k < M / 2; ++k) FFTUnpackPair(Data, Table, M, k);
  if (M >= 2) Data[2 * (M / 2) + 1] = -Data[2 * (M / 2) + 1];
}

// The radix-4 stages' twiddles and the middle-bit reversal for 2^Order points; none
// below 16 points, where the portable routine runs.
TFFTStageTables* MakeStagesAvx2(int32_t Order) {
  if (Order < 4) return nullptr;
  const uint64_t n = uint64_t(1) << Order;
  uint64_t floats = 0;
  for (int32_t s = Order; s >= 4; s -= 2) floats += 3 * (uint64_t(1) << s);  // 12 floats a twiddle of a stage
  const uint64_t bytes = sizeof(TFFTStageTables) + floats * sizeof(float) + n / 16 * sizeof(int32_t);
  if (bytes >= (uint64_t(1) << 32)) OutOfMemoryError();
  auto* t = static_cast<TFFTStageTables*>(GlobalBlockAlloc(uint32_t(bytes)));
  t->Order = Order;
  auto* w = reinterpret_cast<float*>(t + 1);
  for (int32_t s = Order; s >= 4; s -= 2) {
    const int32_t size = int32_t(1) << s, q = size / 4;
    t->Stage[s] = w;
    for (int32_t k = 0; k < q; ++k) {
      float* g = w + 48 * (k / 4) + 2 * (k % 4);
      for (int32_t m = 1; m <= 3; ++m) {
        const long double a = TwoPi * m * k / size;
        const float re = float(cosl(a)), im = float(-sinl(a));
        float* v = g + 16 * (m - 1);
        v[0] = v[1] = re;
        v[8] = v[9] = im;
      }
    }
    w += 3 * size;
  }
  auto* middle = reinterpret_cast<int32_t*>(w);
  t->Middle = middle;
  const int32_t bits = Order - 4;
  for (uint64_t i = 0; i < n / 16; ++i) {
    uint32_t r = 0;
    for (int32_t b = 0; b < bits; ++b) r |= uint32_t((i >> b) & 1u) << (bits - 1 - b);
    middle[i] = int32_t(r);
  }
  return t;
}

}  // namespace

void FFTInitVectorRoutines(TFFTRoutines& Routines) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return;
  PortableTransform = Routines.ComplexTransform;
  Routines.Scale = ScaleAvx2;
  Routines.ComplexMultiply = ComplexMultiplyAvx2;
  Routines.ComplexTransform = ComplexTransformAvx2;
  Routines.RealUnpack = RealUnpackAvx2;
  Routines.MakeStages = MakeStagesAvx2;
}
