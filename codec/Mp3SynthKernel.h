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
  float DctCoef[N];             // per stage of the DCT (N/2 + N/4 + ... values)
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

// DCT-II, X[m] = sum x[k] cos((2k+1) m pi / 2N), by even/odd splitting.
template <int N>
inline void Dct2(const float* x, float* X, const float* coef) {
  if constexpr (N == 1) {
    X[0] = x[0];
  } else {
    float g[N / 2], h[N / 2], G[N / 2], H[N / 2];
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

inline int32_t RoundClip(float x);

// N samples rounded to the nearest integer and limited to 16 bits.
template <int N>
inline void RoundClipBlock(const float* In, int32_t* Out) {
#ifdef MP3_HAVE_SSE
  const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
  for (int j = 0; j < N; j += 4) {
    __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(In + j), lo), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + j), _mm_cvtps_epi32(v));
  }
#else
  for (int j = 0; j < N; ++j) Out[j] = RoundClip(In[j]);
#endif
}

inline int32_t RoundClip(float x) {
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32768.0f) x = -32768.0f;
#ifdef MP3_HAVE_SSE
  return _mm_cvtss_si32(_mm_set_ss(x));
#else
  return int32_t(std::lrintf(x));
#endif
}

template <int N>
void SynthChannel(float (*V)[48], uint32_t& Pos, const mp3_GranuleSamples& In, uint32_t Channels,
                  mp3_SynthOutput Format, uint8_t* Out, uint32_t Channel) {
  const TSynthTables<N>& t = Tables<N>();
  uint32_t pos = Pos;
  for (int slot = 0; slot < 18; ++slot) {
    pos = (pos - 1) & 15;
    float X[N];
    Dct2<N>(In[slot], X, t.DctCoef);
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
    float out[N];
    for (int j = 0; j < N / 2; ++j) out[j] = o1[j];
    out[N / 2] = mid;
    for (int j = 1; j < N / 2; ++j) out[N - j] = o2[j];

    const uint32_t base = uint32_t(slot) * N * Channels + Channel;
    switch (Format) {
      case soInt16: {
        int16_t* o = reinterpret_cast<int16_t*>(Out) + base;
        int32_t r[N];
        RoundClipBlock<N>(out, r);
        for (int j = 0; j < N; ++j) o[j * Channels] = int16_t(r[j]);
        break;
      }
      case soUInt8: {
        uint8_t* o = Out + base;
        int32_t r[N];
        RoundClipBlock<N>(out, r);
        for (int j = 0; j < N; ++j) o[j * Channels] = uint8_t((r[j] + 32768) >> 8);
        break;
      }
      case soFloat: {
        float* o = reinterpret_cast<float*>(Out) + base;
        for (int j = 0; j < N; ++j) o[j * Channels] = out[j] * (1.0f / 32768.0f);
        break;
      }
    }
  }
  Pos = pos;
}

// DCT-IV of 18 values, z[m] = sum x[k] c[k][m]: the core of the 36-point IMDCT. Rows are
// padded to 24 so that every row is whole vectors.
inline void Dct4_18(const float* __restrict x, const float (*__restrict c)[24], float* __restrict z) {
  float acc[24] = {};
  for (int k = 0; k < 18; ++k) {
    const float xk = x[k];
    for (int m = 0; m < 24; ++m) acc[m] += xk * c[k][m];
  }
  for (int m = 0; m < 18; ++m) z[m] = acc[m];
}

inline constexpr mp3_SynthKernels MakeKernels() {
  return {{&SynthChannel<32>, &SynthChannel<16>, &SynthChannel<8>}, &Dct4_18};
}

}  // namespace
