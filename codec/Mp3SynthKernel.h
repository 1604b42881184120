#pragma once
// The decoder's inner loops, compiled once for the baseline processor and once more for
// processors with AVX2 and FMA (chosen at run time): each including file gets its own copy.
#include <cmath>
#include <cstdint>
#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#define MP3_HAVE_SSE 1
#endif

#include "Mp3Synth.h"
#include "mpegaudio/MpegAudioTables.h"

// The matrixing of n subbands into the 2n values of V is a DCT-II of length n followed by
// symmetries: V[i] = X[n/2 + i] for i < n/2, 0 at n/2, -X[3n/2 - i] up to n, then
// -X[i - 3n/2] mirrored. Keeping, per block, A[j] = X[n/2 + j] and B[j] = X[n/2 - j]
// lets outputs j and n - j share their inputs, with contiguous loops over j.
namespace {

template <int N>
struct TSynthTables {
  float DctCoef[N];  // per stage of the DCT (N/2 + N/4 + ... values)
  float W1[8][N / 2], W2[8][N / 2], W3[8][N / 2], W4[8][N / 2];
  float W5[8];

  TSynthTables() {
    const int shift = N == 32 ? 0 : N == 16 ? 1 : 2;
    auto d = [&](int m) { return float(MpegTables::FilterbankWindow[m << shift] / 65536.0); };
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < N / 2; ++j) {
        W1[i][j] = d(2 * N * i + j);
        W2[i][j] = d(2 * N * i + N + j);
        W3[i][j] = j ? d(2 * N * i + N - j) : 0.0f;
        W4[i][j] = j ? d(2 * N * i + 2 * N - j) : 0.0f;
      }
      W5[i] = d(2 * N * i + N + N / 2);
    }
    int o = 0;
    for (int n = N; n > 1; n /= 2)
      for (int k = 0; k < n / 2; ++k) DctCoef[o++] = float(1.0 / (2.0 * std::cos((2 * k + 1) * M_PI / (2.0 * n))));
  }
};

template <int N>
const TSynthTables<N>& Tables() {
  static const TSynthTables<N> t;
  return t;
}

// Eight time slots side by side: one lane each, every lane doing the scalar arithmetic.
typedef float TLanes __attribute__((vector_size(32)));

// DCT-II, X[m] = sum x[k] cos((2k+1) m pi / 2N), by even/odd splitting; T is a float or
// lanes of floats.
template <int N, class T>
inline void Dct2(const T* x, T* X, const float* coef) {
  if constexpr (N == 1) {
    X[0] = x[0];
  } else {
    T g[N / 2], h[N / 2], G[N / 2], H[N / 2];
    for (int k = 0; k < N / 2; ++k) {
      g[k] = x[k] + x[N - 1 - k];
      h[k] = (x[k] - x[N - 1 - k]) * coef[k];
    }
    Dct2<N / 2>(g, G, coef + N / 2);
    Dct2<N / 2>(h, H, coef + N / 2);
    for (int r = 0; r < N / 2 - 1; ++r) {
      X[2 * r] = G[r];
      X[2 * r + 1] = H[r] + H[r + 1];
    }
    X[N - 2] = G[N / 2 - 1];
    X[N - 1] = H[N / 2 - 1];
  }
}

template <int N>
void SynthChannel(float (*V)[48], uint32_t& Pos, const mp3_GranuleSamples& In, float* Out) {
  const TSynthTables<N>& t = Tables<N>();
  uint32_t pos = Pos;
  // The matrixing of eight slots at a time, then each slot's window in order.
  TLanes lanes[N];
  for (int slot = 0; slot < 18; ++slot) {
    const int lane = slot & 7;
    if (lane == 0) {
      TLanes in[N];
      for (int k = 0; k < N; ++k)
        for (int j = 0; j < 8; ++j) in[k][j] = slot + j < 18 ? In[slot + j][k] : 0.0f;
      Dct2<N>(in, lanes, t.DctCoef);
    }
    pos = (pos - 1) & 15;
    float X[N];
    for (int k = 0; k < N; ++k) X[k] = lanes[k][lane];
    float* blk = V[pos];
    for (int j = 0; j < N / 2; ++j) blk[j] = X[N / 2 + j];
    for (int j = 0; j <= N / 2; ++j) blk[16 + j] = X[N / 2 - j];

    float o1[N / 2] = {}, o2[N / 2] = {}, mid = 0;
    for (int i = 0; i < 8; ++i) {
      const float* A = V[(pos + 2 * i) & 15];
      const float* B = V[(pos + 2 * i + 1) & 15] + 16;
      const float *w1 = t.W1[i], *w2 = t.W2[i], *w3 = t.W3[i], *w4 = t.W4[i];
      for (int j = 0; j < N / 2; ++j) {
        o1[j] += A[j] * w1[j] - B[j] * w2[j];
        o2[j] -= A[j] * w3[j] + B[j] * w4[j];
      }
      mid -= B[N / 2] * t.W5[i];
    }
    float* out = Out + slot * N;
    for (int j = 0; j < N / 2; ++j) out[j] = o1[j];
    out[N / 2] = mid;
    for (int j = 1; j < N / 2; ++j) out[N - j] = o2[j];
  }
  Pos = pos;
}

// DCT-IV of 18 values, the core of the 36-point IMDCT, for eight subbands at a time: the
// subbands run along the vector lanes. The sum runs over k in order, as in one subband.
inline void Dct4Block(const float (*__restrict X)[32], uint32_t Subbands, const float (*__restrict C)[24],
                      float (*__restrict Z)[32]) {
  for (uint32_t s0 = 0; s0 < Subbands; s0 += 8)
    for (int m = 0; m < 18; ++m) {
      float acc[8] = {};
      for (int k = 0; k < 18; ++k) {
        const float c = C[k][m];
        const float* x = X[k] + s0;
        for (int j = 0; j < 8; ++j) acc[j] += x[j] * c;
      }
      for (int j = 0; j < 8; ++j) Z[m][s0 + j] = acc[j];
    }
}

inline constexpr mp3_SynthKernels MakeKernels() {
  return {{&SynthChannel<32>, &SynthChannel<16>, &SynthChannel<8>}, &Dct4Block};
}

}  // namespace
