// The transform kernels for processors with AVX2 and FMA: the split-radix butterflies
// of every stage of 16 points and more run on four complex values at a time, with
// per-stage twiddle tables; the bit reversal swaps its pairs from a list. Built with
// -mavx2 -mfma and chosen at start-up only where the processor has both.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "MMFFTKernel.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"

struct TFFTStageTables {
  int32_t Order;
  // For each stage of 2^s points (s ≥ 4): the q = 2^s/4 twiddles W^k, then the q
  // twiddles W^3k, as interleaved complex values.
  const float* Stage[32];
  // The pairs (i, rev(i)) with i < rev(i), two entries each.
  const int32_t* Pairs;
  int32_t PairCount;
};

namespace {

constexpr long double TwoPi = 6.283185307179586476925286766559L;

inline __m256 Swap(__m256 X) { return _mm256_permute_ps(X, 0xB1); }

// X·W, or X·conj(W) for the inverse, on four interleaved complex values.
template <bool Inverse>
inline __m256 Rotate(__m256 X, __m256 W) {
  const __m256 re = _mm256_moveldup_ps(W), im = _mm256_movehdup_ps(W);
  const __m256 t = _mm256_mul_ps(Swap(X), im);
  return Inverse ? _mm256_fmsubadd_ps(X, re, t) : _mm256_fmaddsub_ps(X, re, t);
}

// A stage of 2^Log points of a transform of 2^Order; below 16 points the portable
// butterflies, with the setup's twiddles.
template <bool Inverse>
void Stage(float* X, int32_t Log, int32_t Order, const TFFTTwiddle* Twiddles, const TFFTStageTables* T) {
  const int32_t n = int32_t(1) << Log;
  if (n < 16) {
    FFTSplitRadix<Inverse>(X, n, int32_t(1) << (Order - Log), Twiddles);
    return;
  }
  const int32_t q = n / 4;
  float* a = X;
  float* b = X + 2 * q;
  float* c = X + 4 * q;
  float* d = X + 6 * q;
  const float* w1 = T->Stage[Log];
  const float* w3 = w1 + 2 * q;
  for (int32_t k = 0; k < q; k += 4) {
    const __m256 va = _mm256_loadu_ps(a + 2 * k), vb = _mm256_loadu_ps(b + 2 * k);
    const __m256 vc = _mm256_loadu_ps(c + 2 * k), vd = _mm256_loadu_ps(d + 2 * k);
    _mm256_storeu_ps(a + 2 * k, _mm256_add_ps(va, vc));
    _mm256_storeu_ps(b + 2 * k, _mm256_add_ps(vb, vd));
    const __m256 t1 = _mm256_sub_ps(va, vc), s = Swap(_mm256_sub_ps(vb, vd));
    const __m256 neg = _mm256_sub_ps(_mm256_setzero_ps(), s);
    // u = t1 ∓ i·t2 feeds the bins 4m+1, v = t1 ± i·t2 the bins 4m+3.
    const __m256 u = Inverse ? _mm256_addsub_ps(t1, s) : _mm256_addsub_ps(t1, neg);
    const __m256 v = Inverse ? _mm256_addsub_ps(t1, neg) : _mm256_addsub_ps(t1, s);
    _mm256_storeu_ps(c + 2 * k, Rotate<Inverse>(u, _mm256_loadu_ps(w1 + 2 * k)));
    _mm256_storeu_ps(d + 2 * k, Rotate<Inverse>(v, _mm256_loadu_ps(w3 + 2 * k)));
  }
  Stage<Inverse>(X, Log - 1, Order, Twiddles, T);
  Stage<Inverse>(c, Log - 2, Order, Twiddles, T);
  Stage<Inverse>(d, Log - 2, Order, Twiddles, T);
}

void ComplexKernelAvx2(float* Data, int32_t Order, const TFFTTwiddle* Twiddles, const TFFTStageTables* Stages,
                       bool Inverse) {
  if (Inverse)
    Stage<true>(Data, Order, Order, Twiddles, Stages);
  else
    Stage<false>(Data, Order, Order, Twiddles, Stages);
}

void BitReverseAvx2(float* Data, const int32_t*, const TFFTStageTables* Stages, int32_t) {
  // A complex value moves as one 8-byte word; the data need only float alignment.
  const int32_t* p = Stages->Pairs;
  for (int32_t i = 0; i < Stages->PairCount; ++i, p += 2) {
    float* x = Data + 2 * p[0];
    float* y = Data + 2 * p[1];
    uint64_t a, b;
    std::memcpy(&a, x, 8);
    std::memcpy(&b, y, 8);
    std::memcpy(x, &b, 8);
    std::memcpy(y, &a, 8);
  }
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

TFFTStageTables* MakeStagesAvx2(int32_t Order) {
  const uint64_t n = uint64_t(1) << Order;
  uint64_t floats = 0;
  for (int32_t s = 4; s <= Order; ++s) floats += (uint64_t(1) << s);  // 4q floats a stage
  uint64_t pairs = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t r = 0;
    for (int32_t b = 0; b < Order; ++b) r |= ((i >> b) & 1u) << (Order - 1 - b);
    pairs += i < r;
  }
  const uint64_t bytes = sizeof(TFFTStageTables) + floats * sizeof(float) + pairs * 2 * sizeof(int32_t);
  if (bytes >= (uint64_t(1) << 32)) OutOfMemoryError();
  auto* t = static_cast<TFFTStageTables*>(GlobalBlockAlloc(uint32_t(bytes)));
  t->Order = Order;
  auto* w = reinterpret_cast<float*>(t + 1);
  for (int32_t s = 4; s <= Order; ++s) {
    const int32_t size = int32_t(1) << s, q = size / 4;
    t->Stage[s] = w;
    for (int32_t k = 0; k < q; ++k) {
      const long double a = TwoPi * k / size;
      w[2 * k] = float(cosl(a));
      w[2 * k + 1] = float(-sinl(a));
      w[2 * (q + k)] = float(cosl(3 * a));
      w[2 * (q + k) + 1] = float(-sinl(3 * a));
    }
    w += 4 * q;
  }
  auto* p = reinterpret_cast<int32_t*>(w);
  t->Pairs = p;
  t->PairCount = int32_t(pairs);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t r = 0;
    for (int32_t b = 0; b < Order; ++b) r |= ((i >> b) & 1u) << (Order - 1 - b);
    if (i < r) *p++ = int32_t(i), *p++ = int32_t(r);
  }
  return t;
}

}  // namespace

void FFTInitVectorRoutines(TFFTRoutines& Routines) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return;
  Routines.Scale = ScaleAvx2;
  Routines.ComplexMultiply = ComplexMultiplyAvx2;
  Routines.ComplexKernel = ComplexKernelAvx2;
  Routines.BitReverseComplex = BitReverseAvx2;
  Routines.RealUnpack = RealUnpackAvx2;
  Routines.MakeStages = MakeStagesAvx2;
}
