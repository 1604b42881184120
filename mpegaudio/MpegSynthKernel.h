#pragma once
// The inner loops of MpegSynth.h, compiled once for the baseline processor and once more
// for processors with AVX2 and FMA (chosen at run time): each including file gets its own
// copy.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "MpegAudioTables.h"
#include "MpegSynth.h"

namespace MpegAudio {

// The hybrid filterbank's constants, computed once (MpegSynth.cpp).
struct THybridTables {
  // The 18-point DCT-IV: 1 / (2 cos(pi (2k + 1) / 72)) before the DCT-II of 18 values,
  // whose odd half takes 1 / (2 cos(pi (2k + 1) / 36)); the 9-point DCT-II's cosines
  // cos(pi (2k + 1) m / 18), [m][k].
  float Dct4Pre[18];
  float Dct4Twiddle[9];
  float Dct9[9][5];
  float LongWin[4][36];  // block types 0, 1, 3 (2 unused)
  float Short[6][12];    // [k][n]: windowed 12-point IMDCT
  // The alias-reduction butterflies cs and ca, and both reversed.
  float AliasCs[8], AliasCa[8], AliasCsRev[8], AliasCaRev[8];
};
const THybridTables& HybridTables();

}  // namespace MpegAudio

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

// Eight rows of eight values to eight columns: with vector shuffles where the processor
// has eight-lane vectors; the baseline build (four lanes, no such shuffles) goes through
// memory.
inline void Transpose8(TLanes* r) {
#if !defined(__AVX__)
  alignas(32) float m[8][8], c[8][8];
  std::memcpy(m, r, sizeof m);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) c[i][j] = m[j][i];
  std::memcpy(r, c, sizeof c);
#else
  TLanes t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4)
    for (int j = 0; j < 2; ++j) {
      u[i + 2 * j] = __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[i + 2 * j + 1] = __builtin_shufflevector(t[i + j], t[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  for (int i = 0; i < 4; ++i) {
    r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
#endif
}

// N/2 floats in one vector.
template <int N>
struct THalfOf;
template <>
struct THalfOf<32> {
  typedef float T __attribute__((vector_size(64)));
};
template <>
struct THalfOf<16> {
  typedef float T __attribute__((vector_size(32)));
};
template <>
struct THalfOf<8> {
  typedef float T __attribute__((vector_size(16)));
};

template <int N>
void SynthChannel(float (*V)[48], uint32_t& Pos, const float (*In)[32], uint32_t Slots, float* Out) {
  const TSynthTables<N>& t = Tables<N>();
  uint32_t pos = Pos;
  // The matrixing of eight slots at a time, turned back to one row per slot, then each
  // slot's window in order.
  alignas(32) float rows[8][N];
  for (uint32_t slot = 0; slot < Slots; ++slot) {
    const uint32_t lane = slot & 7;
    if (lane == 0) {
      TLanes in[N], lanes[N];
      for (int k = 0; k < N; ++k)
        for (uint32_t j = 0; j < 8; ++j) in[k][j] = slot + j < Slots ? In[slot + j][k] : 0.0f;
      Dct2<N>(in, lanes, t.DctCoef);
      for (int c = 0; c < N; c += 8) {
        Transpose8(lanes + c);
        for (int j = 0; j < 8; ++j) std::memcpy(&rows[j][c], &lanes[c + j], sizeof lanes[c + j]);
      }
    }
    pos = (pos - 1) & 15;
    const float* X = rows[lane];
    float* blk = V[pos];
    for (int j = 0; j < N / 2; ++j) blk[j] = X[N / 2 + j];
    for (int j = 0; j <= N / 2; ++j) blk[16 + j] = X[N / 2 - j];

    // The window's sums, N/2 outputs a vector, held in registers.
    using THalf = typename THalfOf<N>::T;
    THalf o1 = {}, o2 = {}, a, b, w1, w2, w3, w4;
    float mid = 0;
    for (int i = 0; i < 8; ++i) {
      const float* A = V[(pos + 2 * i) & 15];
      const float* B = V[(pos + 2 * i + 1) & 15] + 16;
      std::memcpy(&a, A, sizeof a);
      std::memcpy(&b, B, sizeof b);
      std::memcpy(&w1, t.W1[i], sizeof w1);
      std::memcpy(&w2, t.W2[i], sizeof w2);
      std::memcpy(&w3, t.W3[i], sizeof w3);
      std::memcpy(&w4, t.W4[i], sizeof w4);
      o1 += a * w1 - b * w2;
      o2 -= a * w3 + b * w4;
      mid -= B[N / 2] * t.W5[i];
    }
    float* out = Out + slot * N;
    std::memcpy(out, &o1, sizeof o1);
    out[N / 2] = mid;
    for (int j = 1; j < N / 2; ++j) out[N - j] = o2[j];
  }
  Pos = pos;
}

// DCT-II of 9 values: inputs k and 8 - k meet every output with the same cosine, of the
// opposite sign for odd outputs.
template <class T>
inline void Dct9(const T* x, T* X, const float (*C)[5]) {
  T s[5], d[4];
  for (int k = 0; k < 4; ++k) {
    s[k] = x[k] + x[8 - k];
    d[k] = x[k] - x[8 - k];
  }
  s[4] = x[4];
  for (int m = 0; m < 9; m += 2) {
    T a = s[0] * C[m][0];
    for (int k = 1; k < 5; ++k) a += s[k] * C[m][k];
    X[m] = a;
  }
  for (int m = 1; m < 9; m += 2) {
    T a = d[0] * C[m][0];
    for (int k = 1; k < 4; ++k) a += d[k] * C[m][k];
    X[m] = a;
  }
}

// DCT-IV of 18 values, the core of the 36-point IMDCT, for eight subbands at a time (four
// in the baseline build; the subbands along the vector lanes): z[m] = W[m] + W[m + 1] with W the DCT-II of
// x[k] / (2 cos(pi (2k + 1) / 72)), itself split into two DCT-IIs of 9 values.
#if defined(__AVX__)
using TDctLanes = TLanes;
#else
typedef float TDctLanes __attribute__((vector_size(16)));
#endif

inline void Dct4Block(const float* __restrict Lines, uint32_t Subbands, const MpegAudio::THybridTables& T,
                      float (*__restrict Z)[32]) {
  constexpr uint32_t Width = sizeof(TDctLanes) / sizeof(float);
  for (uint32_t s0 = 0; s0 < Subbands; s0 += Width) {
    TDctLanes X[18];
#if defined(__AVX__)
    // The eight subbands' lines turned to lanes: values 0-7, 8-15 and 10-17 of each.
    for (int c = 0; c < 2; ++c) {
      TLanes r[8];
      for (int j = 0; j < 8; ++j) std::memcpy(&r[j], Lines + 18 * (s0 + j) + 8 * c, sizeof r[j]);
      Transpose8(r);
      for (int k = 0; k < 8; ++k) X[8 * c + k] = r[k];
    }
    {
      TLanes r[8];
      for (int j = 0; j < 8; ++j) std::memcpy(&r[j], Lines + 18 * (s0 + j) + 10, sizeof r[j]);
      Transpose8(r);
      X[16] = r[6];
      X[17] = r[7];
    }
#else
    for (int k = 0; k < 18; ++k)
      for (uint32_t j = 0; j < Width; ++j) X[k][j] = Lines[18 * (s0 + j) + k];
#endif
    TDctLanes g[9], h[9], G[9], H[9];
    for (int k = 0; k < 9; ++k) {
      const TDctLanes a = X[k] * T.Dct4Pre[k], b = X[17 - k] * T.Dct4Pre[17 - k];
      g[k] = a + b;
      h[k] = (a - b) * T.Dct4Twiddle[k];
    }
    Dct9(g, G, T.Dct9);
    Dct9(h, H, T.Dct9);
    TDctLanes w[18];
    for (int r = 0; r < 8; ++r) {
      w[2 * r] = G[r];
      w[2 * r + 1] = H[r] + H[r + 1];
    }
    w[16] = G[8];
    w[17] = H[8];
    for (int m = 0; m < 17; ++m) {
      const TDctLanes z = w[m] + w[m + 1];
      std::memcpy(Z[m] + s0, &z, sizeof z);
    }
    std::memcpy(Z[17] + s0, &w[17], sizeof w[17]);
  }
}

void HybridGranule(const float* xr, const MpegAudio::THybridBlock& B, float (*ov)[32], float (*out)[32]) {
  const MpegAudio::THybridTables& st = MpegAudio::HybridTables();
  const uint32_t limit = B.Limit, nsb = B.Subbands, longSubbands = B.LongSubbands;
  // The long transforms of all subbands at once, the subbands along the vector lanes.
  if (longSubbands) {
    // Subbands past the long ones are transformed along and not used.
    alignas(32) float z[18][32];
    Dct4Block(xr, (longSubbands + 7) & ~7u, st, z);
    const uint32_t split = B.Split < longSubbands ? B.Split : longSubbands;
    for (int t = 0; t < 18; ++t) {
      // y[t] and y[18 + t] of the 36-point IMDCT, windowed.
      const float* lo = t < 9 ? z[9 + t] : z[26 - t];
      const float* hi = t < 9 ? z[8 - t] : z[t - 9];
      const float slo = t < 9 ? 1.0f : -1.0f;
      auto window = [&](uint32_t From, uint32_t To, const float* w) {
        const float wlo = w[t], whi = w[18 + t];
        float* o = out[t];
        float* v = ov[t];
        for (uint32_t sb = From; sb < To; ++sb) {
          o[sb] = v[sb] + slo * lo[sb] * wlo;
          v[sb] = -hi[sb] * whi;
        }
      };
      window(0, split, st.LongWin[0]);
      window(split, longSubbands, st.LongWin[B.BlockType]);
    }
  }
  for (uint32_t sb = longSubbands; sb < limit; ++sb) {
    float y[36] = {};
    for (int win = 0; win < 3; ++win) {
      float* yw = y + 6 + 6 * win;
      for (int k = 0; k < 6; ++k) {
        const float xk = xr[18 * sb + 3 * k + win];
        const float* c = st.Short[k];
        for (int n = 0; n < 12; ++n) yw[n] += xk * c[n];
      }
    }
    for (int t = 0; t < 18; ++t) {
      out[t][sb] = ov[t][sb] + y[t];
      ov[t][sb] = y[18 + t];
    }
  }
  for (int t = 0; t < 18; ++t)
    for (uint32_t sb = limit; sb < nsb; ++sb) {
      out[t][sb] = ov[t][sb];
      ov[t][sb] = 0.0f;
    }
  for (int t = 1; t < 18; t += 2)
    for (uint32_t sb = 1; sb < nsb; sb += 2) out[t][sb] = -out[t][sb];
}

// Each butterfly pairs the eight lines below a subband boundary, last first, with the
// eight above it; the boundaries do not share lines.
void AliasReduce(float* Lines, uint32_t Last) {
  const MpegAudio::THybridTables& t = MpegAudio::HybridTables();
  TLanes cs, ca, csRev, caRev;
  std::memcpy(&cs, t.AliasCs, sizeof cs);
  std::memcpy(&ca, t.AliasCa, sizeof ca);
  std::memcpy(&csRev, t.AliasCsRev, sizeof csRev);
  std::memcpy(&caRev, t.AliasCaRev, sizeof caRev);
  for (uint32_t sb = 1; sb <= Last; ++sb) {
    float* a = Lines + 18 * sb;
    TLanes lo, hi;
    std::memcpy(&lo, a - 8, sizeof lo);
    std::memcpy(&hi, a, sizeof hi);
    const TLanes loRev = __builtin_shufflevector(lo, lo, 7, 6, 5, 4, 3, 2, 1, 0);
    const TLanes hiRev = __builtin_shufflevector(hi, hi, 7, 6, 5, 4, 3, 2, 1, 0);
    const TLanes newLo = lo * csRev - hiRev * caRev, newHi = hi * cs + loRev * ca;
    std::memcpy(a - 8, &newLo, sizeof newLo);
    std::memcpy(a, &newHi, sizeof newHi);
  }
}

inline constexpr MpegAudio::TSynthKernels MakeKernels() {
  return {{&SynthChannel<32>, &SynthChannel<16>, &SynthChannel<8>}, &HybridGranule, &AliasReduce};
}

}  // namespace
