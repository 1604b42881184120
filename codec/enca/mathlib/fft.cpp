#include "fft.h"

#include <cmath>
#include <utility>

#include "vec4.h"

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

// ---------------------------------------------------------------------------------------
// Lengths that are powers of two up to FastMax, which is all the model uses: radix-4
// passes with a final radix-2 pass, in self-sorting (Stockham) order between two split
// work arrays, so that no reordering pass is needed; the rotation factors come from
// tables computed once in double precision. Single-precision arithmetic throughout,
// vectorised across the values that share a rotation factor.

constexpr int32_t FastMaxLog2 = 11, FastMax = 1 << FastMaxLog2;
// Tables reach twice FastMax: the real transform's split pass takes its factors from the
// table of its own (real) length.
constexpr int32_t TableMaxLog2 = FastMaxLog2 + 1;

// For every pass length n = 4 .. 2^TableMaxLog2: W^p, W^2p and W^3p for p < n / 4,
// W = exp(-2 pi i / n), as separate real and imaginary rows.
struct TRotationTables {
  static constexpr int32_t Total = 3 * ((1 << (TableMaxLog2 + 1)) / 4);  // > sum of 3 n / 4
  float Re[Total], Im[Total];
  int32_t Offset[TableMaxLog2 + 1];
  TRotationTables() {
    int32_t at = 0;
    for (int32_t l = 2; l <= TableMaxLog2; ++l) {
      const int32_t n = 1 << l, m = n / 4;
      Offset[l] = at;
      for (int32_t r = 1; r <= 3; ++r)
        for (int32_t p = 0; p < m; ++p) {
          const double a = -2.0 * M_PI * double(r * p) / n;
          Re[at + (r - 1) * m + p] = float(std::cos(a));
          Im[at + (r - 1) * m + p] = float(std::sin(a));
        }
      at += 3 * m;
    }
  }
};

const TRotationTables& RotationTables() {
  static const TRotationTables tables;
  return tables;
}

// One radix-4 pass of length n over s interleaved sequences: from (xr, xi) into (yr, yi).
// Inverse takes the conjugate factors.
template <bool Inverse>
void Radix4Pass(const float* xr, const float* xi, float* __restrict yr, float* __restrict yi, int32_t n, int32_t s,
                const float* w1r, const float* w1i) {
  const int32_t m = n / 4;
  const float* w2r = w1r + m;
  const float* w2i = w1i + m;
  const float* w3r = w1r + 2 * m;
  const float* w3i = w1i + 2 * m;
  constexpr float c = Inverse ? -1.0f : 1.0f;
  if (s == 1) {
    for (int32_t p = 0; p < m; ++p) {
      const float ar = xr[p], ai = xi[p], br = xr[p + m], bi = xi[p + m];
      const float cr = xr[p + 2 * m], ci = xi[p + 2 * m], dr = xr[p + 3 * m], di = xi[p + 3 * m];
      const float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
      const float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
      // j (b - d) with j = i forwards, -i backwards
      const float jr = -c * bmdi, ji = c * bmdr;
      const float u1r = amcr - jr, u1i = amci - ji, u2r = apcr - bpdr, u2i = apci - bpdi;
      const float u3r = amcr + jr, u3i = amci + ji;
      const float v1r = w1r[p], v1i = c * w1i[p], v2r = w2r[p], v2i = c * w2i[p], v3r = w3r[p], v3i = c * w3i[p];
      yr[4 * p] = apcr + bpdr;
      yi[4 * p] = apci + bpdi;
      yr[4 * p + 1] = u1r * v1r - u1i * v1i;
      yi[4 * p + 1] = u1r * v1i + u1i * v1r;
      yr[4 * p + 2] = u2r * v2r - u2i * v2i;
      yi[4 * p + 2] = u2r * v2i + u2i * v2r;
      yr[4 * p + 3] = u3r * v3r - u3i * v3i;
      yi[4 * p + 3] = u3r * v3i + u3i * v3r;
    }
    return;
  }
  // s is a power of 4 here: four values at a time.
  for (int32_t p = 0; p < m; ++p) {
    const V4 v1r = Splat4(w1r[p]), v1i = Splat4(c * w1i[p]), v2r = Splat4(w2r[p]), v2i = Splat4(c * w2i[p]);
    const V4 v3r = Splat4(w3r[p]), v3i = Splat4(c * w3i[p]);
    const float *ar = xr + s * p, *ai = xi + s * p;
    float *y0r = yr + 4 * s * p, *y0i = yi + 4 * s * p;
    for (int32_t q = 0; q < s; q += 4) {
      const int32_t sm = s * m;
      const V4 a_r = Load4(ar + q), a_i = Load4(ai + q), b_r = Load4(ar + sm + q), b_i = Load4(ai + sm + q);
      const V4 c_r = Load4(ar + 2 * sm + q), c_i = Load4(ai + 2 * sm + q);
      const V4 d_r = Load4(ar + 3 * sm + q), d_i = Load4(ai + 3 * sm + q);
      const V4 apcr = a_r + c_r, apci = a_i + c_i, amcr = a_r - c_r, amci = a_i - c_i;
      const V4 bpdr = b_r + d_r, bpdi = b_i + d_i, bmdr = b_r - d_r, bmdi = b_i - d_i;
      const V4 jr = -c * bmdi, ji = c * bmdr;
      const V4 u1r = amcr - jr, u1i = amci - ji, u2r = apcr - bpdr, u2i = apci - bpdi;
      const V4 u3r = amcr + jr, u3i = amci + ji;
      Store4(y0r + q, apcr + bpdr);
      Store4(y0i + q, apci + bpdi);
      Store4(y0r + s + q, u1r * v1r - u1i * v1i);
      Store4(y0i + s + q, u1r * v1i + u1i * v1r);
      Store4(y0r + 2 * s + q, u2r * v2r - u2i * v2i);
      Store4(y0i + 2 * s + q, u2r * v2i + u2i * v2r);
      Store4(y0r + 3 * s + q, u3r * v3r - u3i * v3i);
      Store4(y0i + 3 * s + q, u3r * v3i + u3i * v3r);
    }
  }
}

// The transform of n = 2^l split values in (ar, ai), using (br, bi) as work space; the
// result is left in natural order in whichever pair the last pass wrote, returned.
template <bool Inverse>
float* FastTransform(float* ar, float* ai, float* br, float* bi, int32_t l, float** resultIm) {
  const TRotationTables& t = RotationTables();
  int32_t n = 1 << l, s = 1;
  for (; l >= 2; l -= 2, n /= 4, s *= 4) {
    Radix4Pass<Inverse>(ar, ai, br, bi, n, s, t.Re + t.Offset[l], t.Im + t.Offset[l]);
    std::swap(ar, br);
    std::swap(ai, bi);
  }
  if (l == 1 && s % 4 == 0) {
    for (int32_t q = 0; q < s; q += 4) {
      const V4 xr = Load4(ar + q), xi = Load4(ai + q), yr = Load4(ar + q + s), yi = Load4(ai + q + s);
      Store4(br + q, xr + yr);
      Store4(bi + q, xi + yi);
      Store4(br + q + s, xr - yr);
      Store4(bi + q + s, xi - yi);
    }
    std::swap(ar, br);
    std::swap(ai, bi);
  } else if (l == 1) {
    for (int32_t q = 0; q < s; ++q) {
      const float xr = ar[q], xi = ai[q], yr = ar[q + s], yi = ai[q + s];
      br[q] = xr + yr;
      bi[q] = xi + yi;
      br[q + s] = xr - yr;
      bi[q + s] = xi - yi;
    }
    std::swap(ar, br);
    std::swap(ai, bi);
  }
  *resultIm = ai;
  return ar;
}

int32_t Log2IfFast(int32_t n) {
  if (n < 2 || n > FastMax || (n & (n - 1))) return -1;
  int32_t l = 0;
  while ((1 << l) < n) ++l;
  return l;
}

// One transform of a power-of-two length through the split work arrays.
void FastStrided(float* Re, float* Im, int64_t step, int32_t n, int32_t l, bool inverse) {
  alignas(32) float ar[FastMax], ai[FastMax], br[FastMax], bi[FastMax];
  for (int32_t i = 0; i < n; ++i) ar[i] = Re[i * step], ai[i] = Im[i * step];
  float* oi;
  const float* o = inverse ? FastTransform<true>(ar, ai, br, bi, l, &oi) : FastTransform<false>(ar, ai, br, bi, l, &oi);
  for (int32_t i = 0; i < n; ++i) Re[i * step] = o[i], Im[i * step] = oi[i];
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
  const int32_t l = Log2IfFast(N);
  for (int64_t b = 0; b < Ntot; b += Nspan)
    for (int32_t o = 0; o < stride; ++o) {
      if (l >= 0) {
        FastStrided(Re + (b + o) * inc, Im + (b + o) * inc, int64_t(stride) * inc, N, l, Isn > 0);
        continue;
      }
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
  const int32_t l = N % 2 ? -1 : Log2IfFast(h);
  if (l >= 0) {
    // The half-size transform in the split work arrays, and the split pass from there.
    alignas(32) float ar[FastMax], ai[FastMax], br[FastMax], bi[FastMax];
    for (int32_t i = 0; i < h; ++i) ar[i] = Data[2 * i], ai[i] = Data[2 * i + 1];
    float* zi;
    const float* zr = FastTransform<false>(ar, ai, br, bi, l, &zi);
    const TRotationTables& t = RotationTables();
    const float* wr = t.Re + t.Offset[l + 1];
    const float* wi = t.Im + t.Offset[l + 1];
    Data[0] = zr[0] + zi[0];
    Data[1] = 0;
    // Four bins from each end at a time, the upper ones read and written in falling order.
    const V4 half = Splat4(0.5f), minusHalf = Splat4(-0.5f);
    int32_t k = 1;
    for (; k + 4 <= h / 2; k += 4) {
      const V4 pr = Load4(zr + k), pi = Load4(zi + k);
      const V4 qr = Reverse4(Load4(zr + h - k - 3)), qi = Reverse4(Load4(zi + h - k - 3));
      const V4 er = half * (pr + qr), ei = half * (pi - qi);
      const V4 or_ = half * (pi + qi), oi = minusHalf * (pr - qr);
      const V4 w_r = Load4(wr + k), w_i = Load4(wi + k);
      const V4 tr = w_r * or_ - w_i * oi, ti = w_r * oi + w_i * or_;
      StorePairs4(Data + 2 * k, er + tr, ei + ti);
      StorePairs4(Data + 2 * (h - k - 3), Reverse4(er - tr), Reverse4(ti - ei));
    }
    for (; k < h / 2; ++k) {
      const float pr = zr[k], pi = zi[k], qr = zr[h - k], qi = zi[h - k];
      const float er = 0.5f * (pr + qr), ei = 0.5f * (pi - qi);
      const float or_ = 0.5f * (pi + qi), oi = -0.5f * (pr - qr);
      const float tr = wr[k] * or_ - wi[k] * oi, ti = wr[k] * oi + wi[k] * or_;
      Data[2 * k] = er + tr;
      Data[2 * k + 1] = ei + ti;
      Data[2 * (h - k)] = er - tr;
      Data[2 * (h - k) + 1] = ti - ei;
    }
    if (h >= 2) Data[h] = zr[h / 2], Data[h + 1] = zi[h / 2];
    return 1;
  }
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
