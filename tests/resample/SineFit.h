#pragma once
// Quality figures of a converter's output, shared by the resampler's tests and its benchmark.
#include <cmath>
#include <cstddef>

namespace resample_quality {

// Signal-to-noise ratio in dB of Y[First .. Last) (every Stride-th value) against the best-fitting
// sine of angular frequency W radians per frame: whatever the fit leaves is noise, distortion,
// aliasing or offset. Amplitude and phase are fitted, so a converter's gain and delay cost nothing.
template <typename T>
double SineSnr(const T* Y, std::size_t First, std::size_t Last, std::size_t Stride, double W) {
  double Ss = 0, Sc = 0, Cc = 0, Ys = 0, Yc = 0;
  for (std::size_t M = First; M < Last; ++M) {
    const double S = std::sin(W * double(M)), C = std::cos(W * double(M)), V = double(Y[M * Stride]);
    Ss += S * S, Sc += S * C, Cc += C * C, Ys += V * S, Yc += V * C;
  }
  const double Det = Ss * Cc - Sc * Sc;
  const double A = (Ys * Cc - Yc * Sc) / Det, B = (Yc * Ss - Ys * Sc) / Det;
  double Signal = 0, Noise = 0;
  for (std::size_t M = First; M < Last; ++M) {
    const double Fit = A * std::sin(W * double(M)) + B * std::cos(W * double(M));
    const double E = double(Y[M * Stride]) - Fit;
    Signal += Fit * Fit, Noise += E * E;
  }
  return 10 * std::log10(Signal / Noise);
}

}  // namespace resample_quality
