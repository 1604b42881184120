/*
 * Measures the library's in-place float FFT against FFTW on the same data. The test sends noise
 * and sines through Check for each order from 2 to 16 and each TKind. Check computes a
 * double-precision reference and a single-precision FFTW result, brings both to the library's
 * scaling, then has Compare rate our output and FFTW's. The limits are thus partly absolute and
 * partly set by what another float FFT achieves.
 */
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/MMFFT.h"

namespace {

enum class TKind { Forward, Inverse, ScaledForward, Real };

struct TErrors {
  double RelRms;
  double MaxBin;  // largest bin error over the largest bin magnitude
};

TErrors Compare(const std::vector<std::complex<double>>& want, const float* got, size_t bins) {
  double err = 0, ref = 0, maxErr = 0, maxMag = 0;
  for (size_t k = 0; k < bins; ++k) {
    const std::complex<double> d = std::complex<double>(got[2 * k], got[2 * k + 1]) - want[k];
    err += std::norm(d);
    ref += std::norm(want[k]);
    maxErr = std::max(maxErr, std::abs(d));
    maxMag = std::max(maxMag, std::abs(want[k]));
  }
  // A reference of all zeros would give 0/0, so the signals need some energy in the compared bins.
  return {std::sqrt(err / ref), maxErr / maxMag};
}

// FFTW in double precision as the reference, FFTW in single precision as the yardstick.
void Check(const std::vector<float>& input, int order, TKind kind, const char* signal) {
  SCOPED_TRACE(::testing::Message() << signal << " order " << order << " kind " << int(kind));
  const int n = 1 << order;
  const bool real = kind == TKind::Real;
  const int sign = kind == TKind::Inverse ? FFTW_BACKWARD : FFTW_FORWARD;
  // FFTW scales neither direction, while the library divides by n for the inverse and the scaled
  // forward. At order 4 the factor is 1/16; a power of two adds no rounding error.
  const double scale = kind == TKind::Forward || real ? 1.0 : 1.0 / n;
  // FFTW writes n/2 + 1 bins for real input, but the library returns n floats, that is n/2 pairs,
  // so the Nyquist bin is left out.
  const size_t bins = real ? size_t(n / 2) : size_t(n);

  // The direct form want(size_t(n)) would be parsed as a function declaration, hence auto with an
  // initializer.
  auto want = std::vector<std::complex<double>>(size_t(n));
  auto single = std::vector<std::complex<float>>(size_t(n));
  if (real) {
    std::vector<double> din(input.begin(), input.begin() + n);
    std::vector<float> fin(input.begin(), input.begin() + n);
    fftw_plan p = fftw_plan_dft_r2c_1d(n, din.data(), reinterpret_cast<fftw_complex*>(want.data()), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    fftwf_plan q = fftwf_plan_dft_r2c_1d(n, fin.data(), reinterpret_cast<fftwf_complex*>(single.data()), FFTW_ESTIMATE);
    fftwf_execute(q);
    fftwf_destroy_plan(q);
  } else {
    auto din = std::vector<std::complex<double>>(size_t(n));
    auto fin = std::vector<std::complex<float>>(size_t(n));
    for (size_t i = 0; i < size_t(n); ++i) {
      din[i] = {input[2 * i], input[2 * i + 1]};
      fin[i] = {input[2 * i], input[2 * i + 1]};
    }
    // FFTW_ESTIMATE plans without touching the arrays, so din can be filled first; a measuring
    // plan would overwrite it.
    fftw_plan p = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(din.data()),
                                   reinterpret_cast<fftw_complex*>(want.data()), sign, FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    fftwf_plan q = fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(fin.data()),
                                     reinterpret_cast<fftwf_complex*>(single.data()), sign, FFTW_ESTIMATE);
    fftwf_execute(q);
    fftwf_destroy_plan(q);
  }
  for (auto& w : want) w *= scale;
  for (auto& s : single) s *= float(scale);

  std::vector<float> ours(input.begin(), input.begin() + (real ? n : 2 * n));
  if (real) {
    TFFTRealSetup* setup = FFTCreateReal(order);
    FFTReal(setup, ours.data(), 1);
    FFTFreeReal(setup);
  } else {
    TFFTComplexSetup* setup = FFTCreateComplex(order);
    FFTComplex(setup, ours.data(), kind == TKind::Forward ? 1 : kind == TKind::Inverse ? -1 : -2);
    FFTFreeComplex(setup);
  }
  const TErrors our = Compare(want, ours.data(), bins);
  const TErrors peer = Compare(want, reinterpret_cast<const float*>(single.data()), bins);
  EXPECT_LE(our.RelRms, 1e-6);
  // The floor of 1e-7 counts where FFTW is nearly exact: twice a tiny error would ask for more
  // than float precision gives.
  EXPECT_LE(our.RelRms, std::max(2 * peer.RelRms, 1e-7)) << "single-precision FFTW: " << peer.RelRms;
  EXPECT_LE(our.MaxBin, 1e-5);
}

TEST(FFTAgainstFFTW, EveryOrderAndDirection) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int order = 2; order <= 16; ++order) {
    const int n = 1 << order;
    std::vector<float> noise(2 * size_t(n)), sines(2 * size_t(n));
    for (auto& v : noise) v = u(rng);
    // Two sines off the bin centres, different in the real and imaginary parts.
    for (int i = 0; i < n; ++i) {
      // n / 5.7 is never whole for a power of two: at 1024 points it is about 179.6 cycles, so
      // energy leaks into many bins.
      sines[2 * size_t(i)] = float(std::sin(2 * M_PI * 3.3 * i / n) + 0.25 * std::sin(2 * M_PI * (n / 5.7) * i / n));
      sines[2 * size_t(i) + 1] = float(0.5 * std::cos(2 * M_PI * 1.7 * i / n));
    }
    for (TKind kind : {TKind::Forward, TKind::Inverse, TKind::ScaledForward, TKind::Real}) {
      Check(noise, order, kind, "noise");
      Check(sines, order, kind, "sines");
    }
  }
}

}  // namespace
