#include "fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr int32_t MaxFactors = 11, MaxOddFactor = 23, MaxSquareFree = 210;

// Complex arithmetic on strided split arrays.
struct TView {
  float *Re, *Im;
  int32_t Step;  // in floats
  float& R(int64_t i) const { return Re[i * Step]; }
  float& I(int64_t i) const { return Im[i * Step]; }
};

// One radix-p pass of decimation in frequency over a transform of n values: blocks of L,
// each split into p parts of L / p with the rotation factors W_L^(q j) applied after the
// p-point transform.
void Pass(const TView& v, int32_t n, int32_t L, int32_t p, double sign) {
  const int32_t span = L / p;
  double cr[MaxOddFactor], ci[MaxOddFactor];
  for (int32_t k = 0; k < p; ++k) {
    cr[k] = std::cos(2.0 * M_PI * k / p);
    ci[k] = sign * std::sin(2.0 * M_PI * k / p);
  }
  const double theta = sign * 2.0 * M_PI / L, c1 = std::cos(theta), s1 = std::sin(theta);
  double xr[MaxOddFactor], xi[MaxOddFactor], yr[MaxOddFactor], yi[MaxOddFactor];
  for (int32_t start = 0; start < n; start += L) {
    // Rotation factor W^j by a recurrence, renormalised after each block of rotations.
    double wr = 1, wi = 0;
    for (int32_t j = 0; j < span; ++j) {
      for (int32_t r = 0; r < p; ++r) {
        xr[r] = v.R(start + j + int64_t(r) * span);
        xi[r] = v.I(start + j + int64_t(r) * span);
      }
      if (p == 2) {
        yr[0] = xr[0] + xr[1], yi[0] = xi[0] + xi[1];
        yr[1] = xr[0] - xr[1], yi[1] = xi[0] - xi[1];
      } else if (p == 4) {
        const double t0r = xr[0] + xr[2], t0i = xi[0] + xi[2], t1r = xr[0] - xr[2], t1i = xi[0] - xi[2];
        const double t2r = xr[1] + xr[3], t2i = xi[1] + xi[3], t3r = xr[1] - xr[3], t3i = xi[1] - xi[3];
        // y1 = t1 + sign i t3, y3 = t1 - sign i t3
        yr[0] = t0r + t2r, yi[0] = t0i + t2i;
        yr[2] = t0r - t2r, yi[2] = t0i - t2i;
        yr[1] = t1r - sign * t3i, yi[1] = t1i + sign * t3r;
        yr[3] = t1r + sign * t3i, yi[3] = t1i - sign * t3r;
      } else {
        for (int32_t q = 0; q < p; ++q) {
          double ar = 0, ai = 0;
          for (int32_t r = 0; r < p; ++r) {
            const int32_t k = int32_t((int64_t(q) * r) % p);
            ar += xr[r] * cr[k] - xi[r] * ci[k];
            ai += xr[r] * ci[k] + xi[r] * cr[k];
          }
          yr[q] = ar, yi[q] = ai;
        }
      }
      // Output q takes W^(q j).
      double tr = 1, ti = 0;
      for (int32_t q = 0; q < p; ++q) {
        v.R(start + j + int64_t(q) * span) = float(yr[q] * tr - yi[q] * ti);
        v.I(start + j + int64_t(q) * span) = float(yr[q] * ti + yi[q] * tr);
        const double nr = tr * wr - ti * wi;
        ti = tr * wi + ti * wr;
        tr = nr;
      }
      const double nr = wr * c1 - wi * s1;
      wi = wr * s1 + wi * c1;
      wr = nr;
      if ((j & 31) == 31) {
        const double k = 2.0 - (wr * wr + wi * wi);
        wr *= k;
        wi *= k;
      }
    }
  }
}

// Where the transform leaves frequency k: its digits in the factors' bases, least
// significant first, weighted by the spans of the passes.
int64_t Position(int64_t k, const int32_t* f, int32_t m, int32_t n) {
  int64_t pos = 0, span = n;
  for (int32_t s = 0; s < m; ++s) {
    span /= f[s];
    pos += (k % f[s]) * span;
    k /= f[s];
  }
  return pos;
}

void Transform(const TView& v, int32_t n, const int32_t* f, int32_t m, double sign) {
  int32_t L = n;
  for (int32_t s = 0; s < m; ++s) {
    Pass(v, n, L, f[s], sign);
    L /= f[s];
  }
  // Into natural order, cycle by cycle, from each cycle's smallest index.
  for (int64_t i = 0; i < n; ++i) {
    int64_t j = Position(i, f, m, n);
    while (j > i) j = Position(j, f, m, n);
    if (j != i) continue;
    const float tr = v.R(i), ti = v.I(i);
    int64_t k = i;
    for (;;) {
      const int64_t next = Position(k, f, m, n);
      if (next == i) {
        v.R(k) = tr;
        v.I(k) = ti;
        break;
      }
      v.R(k) = v.R(next);
      v.I(k) = v.I(next);
      k = next;
    }
  }
}

}  // namespace

int32_t FftFactors(int32_t N, int32_t* Factors) {
  if (N < 2) return 0;
  int32_t f[64], m = 0;
  int64_t k = N;
  // Square factors: 4 from each 16, then the odd squares; then a 2 from a remaining 4,
  // the square-free factors rising, and the square factors mirrored.
  while (k % 16 == 0) f[m++] = 4, k /= 16;
  for (int64_t j = 3; j * j <= k; j += 2)
    while (k % (j * j) == 0) f[m++] = int32_t(j), k /= j * j;
  int32_t kt;
  if (k <= 4) {
    kt = m;
    if (k != 1) f[m++] = int32_t(k);
  } else {
    if (k % 4 == 0) f[m++] = 2, k /= 4;
    kt = m;
    for (int64_t j = 2; j <= k;) {
      if (k % j == 0) {
        f[m++] = int32_t(j);
        k /= j;
      }
      j = ((j + 1) / 2) * 2 + 1;
    }
  }
  for (int32_t j = kt; j > 0;) f[m++] = f[--j];
  if (m > MaxFactors) return 0;
  int64_t squareFree = 1;
  for (int32_t i = 0; i < m; ++i) {
    if (f[i] % 2 && f[i] > MaxOddFactor) return 0;
    int32_t count = 0;
    for (int32_t j = 0; j < m; ++j) count += f[j] == f[i];
    if (count == 1) squareFree *= f[i];
  }
  if (squareFree > MaxSquareFree) return 0;
  for (int32_t i = 0; i < m; ++i) Factors[i] = f[i];
  return m;
}

int32_t MixedRadixFft(float* Re, float* Im, int32_t Ntot, int32_t N, int32_t Nspan, int32_t Isn) {
  int32_t f[MaxFactors];
  const int32_t m = FftFactors(N, f);
  if (!m || Isn == 0 || Nspan < N || Nspan % N || Ntot < Nspan || Ntot % Nspan) return 0;
  const int32_t inc = Isn < 0 ? -Isn : Isn, stride = Nspan / N;
  const double sign = Isn < 0 ? -1.0 : 1.0;
  for (int64_t b = 0; b < Ntot; b += Nspan)
    for (int32_t o = 0; o < stride; ++o) {
      const TView v{Re + (b + o) * inc, Im + (b + o) * inc, stride * inc};
      Transform(v, N, f, m, sign);
    }
  return 1;
}

int32_t ComplexFft(float* Data, int32_t N, int32_t Sign) {
  return MixedRadixFft(Data, Data + 1, N, N, N, 2 * (Sign < 0 ? -1 : 1));
}

int32_t RealFft(float* Data, int32_t N) {
  const int32_t h = N / 2;
  ComplexFft(Data, h, -1);
  const float z0r = Data[0], z0i = Data[1];
  Data[0] = z0r + z0i;
  Data[1] = 0;
  const double theta = -2.0 * M_PI / N, c1 = std::cos(theta), s1 = std::sin(theta);
  double wr = 1, wi = 0;
  for (int32_t k = 1; k < N / 4; ++k) {
    const double nr = wr * c1 - wi * s1;
    wi = wr * s1 + wi * c1;
    wr = nr;
    const double ar = Data[2 * k], ai = Data[2 * k + 1];
    const double br = Data[2 * (h - k)], bi = Data[2 * (h - k) + 1];
    // E = (Z[k] + conj Z[h-k]) / 2, O = (Z[k] - conj Z[h-k]) / (2i)
    const double er = (ar + br) / 2, ei = (ai - bi) / 2;
    const double or_ = (ai + bi) / 2, oi = -(ar - br) / 2;
    const double tr = wr * or_ - wi * oi, ti = wr * oi + wi * or_;
    Data[2 * k] = float(er + tr);
    Data[2 * k + 1] = float(ei + ti);
    Data[2 * (h - k)] = float(er - tr);
    Data[2 * (h - k) + 1] = float(-(ei - ti));
  }
  return 1;
}

void DesignWindowedSinc(double* Out, int32_t Count, double Cutoff, double Beta, int32_t Oversampling) {
  if (Count <= 0) return;
  auto i0 = [](double x) {
    double sum = 1, term = 1;
    for (int32_t k = 1; k < 1000; ++k) {
      const double f = x / 2 / k;
      term *= f * f;
      sum += term;
      if (term < 1e-21 * sum) break;
    }
    return sum;
  };
  Out[0] = 2 * Cutoff;
  for (int32_t i = 1; i < Count; ++i) {
    const double x = 3.1415926 * i / Oversampling;
    Out[i] = std::sin(2 * Cutoff * x) / x;
  }
  const double ib = i0(Beta);
  for (int32_t i = 1; i < Count; ++i) {
    const double u = Count > 1 ? double(i) / (Count - 1) : 0.0;
    Out[i] *= i0(Beta * std::sqrt(std::max(0.0, 1 - u * u))) / ib;
  }
}
