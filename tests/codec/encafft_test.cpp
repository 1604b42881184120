// Engine A's FFT: the complex transform against a plain DFT in double precision, its
// factoring and refusals, forward and inverse, the real transform, and the windowed sinc.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enca/mathlib/fft.h"

namespace {

// Checks transforms that overwrite their input, on complex data stored as real and imaginary
// floats in turn. FftFactors decides which lengths count as supported, and ComplexFft must return
// 1 or 0 to match. Supported lengths are compared with a directly summed DFT for both signs, while
// refused ones must leave the buffer as it was. Later tests pin the factor order, the missing 1/n
// scale and the packed layout of RealFft.
TEST(EncaFft, EqualsAPlainDft) {
  std::vector<int32_t> lengths;
  for (int32_t n = 2; n <= 256; ++n) lengths.push_back(n);
  for (int32_t n : {46, 300, 384, 441, 512, 625, 729, 768, 1000, 1024}) lengths.push_back(n);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1, 1);
  int32_t checked = 0;
  for (const int32_t n : lengths) {
    std::vector<float> x(2 * size_t(n));
    for (float& v : x) v = u(rng);
    const std::vector<float> in = x;
    int32_t f[11];
    const bool supported = FftFactors(n, f) > 0;
    for (const int32_t sign : {-1, 1}) {
      x = in;
      ASSERT_EQ(ComplexFft(x.data(), n, sign), supported ? 1 : 0) << n;
      if (!supported) {
        ASSERT_EQ(x, in) << n << ": a refused length leaves the data";
        continue;
      }
      double worst = 0, scale = 0;
      for (int32_t k = 0; k < n; ++k) {
        double re = 0, im = 0;
        for (int32_t j = 0; j < n; ++j) {
          // The product is reduced modulo n in integers, which keeps the angle within one turn:
          // for n = 1024 and j = k = 1023, 1046529 becomes 1.
          const double a = sign * 2 * M_PI * double(int64_t(j) * k % n) / n;
          re += in[2 * size_t(j)] * std::cos(a) - in[2 * size_t(j) + 1] * std::sin(a);
          im += in[2 * size_t(j)] * std::sin(a) + in[2 * size_t(j) + 1] * std::cos(a);
        }
        worst = std::max({worst, std::fabs(re - x[2 * size_t(k)]), std::fabs(im - x[2 * size_t(k) + 1])});
        scale = std::max(scale, std::hypot(re, im));
      }
      ASSERT_LE(worst, 1e-5 * std::max(1.0, scale) * std::log2(n + 1.0)) << n << " sign " << sign;
      ++checked;
    }
  }
  // A supported length counts twice, once per sign, so at least 151 of the 265 entries must be
  // supported; a FftFactors that refused everything would fail here.
  EXPECT_GT(checked, 300);
}

TEST(EncaFft, FactoringAndRefusals) {
  int32_t f[11];
  ASSERT_EQ(FftFactors(512, f), 5);
  EXPECT_EQ(std::vector<int32_t>(f, f + 5), (std::vector<int32_t>{4, 4, 2, 4, 4}));
  ASSERT_EQ(FftFactors(128, f), 5);
  EXPECT_EQ(std::vector<int32_t>(f, f + 5), (std::vector<int32_t>{4, 2, 2, 2, 4}));
  EXPECT_GT(FftFactors(46, f), 0);
  // 23 is accepted as a factor (46 = 2 x 23) and 29 is not, alone or in 58. The buffer holds 64
  // floats, fewer than 58 or 1 << 23 points need, so the refusal must come before any access.
  for (const int32_t n : {0, 1, -5, 29, 58, 1 << 23}) {
    std::vector<float> x(64, 1.5f);
    EXPECT_EQ(ComplexFft(x.data(), n, -1), 0) << n;
    EXPECT_EQ(x, std::vector<float>(64, 1.5f)) << n;
  }
  // Forward then inverse: every value times n.
  std::vector<float> x(2 * 360);
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.37 * double(i)));
  const std::vector<float> in = x;
  ASSERT_EQ(ComplexFft(x.data(), 360, -1), 1);
  ASSERT_EQ(ComplexFft(x.data(), 360, 1), 1);
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], 360 * in[i], 1e-3) << i;
}

TEST(EncaFft, RealFft) {
  std::vector<float> d(1024, 1.0f);
  RealFft(d.data(), 1024);
  EXPECT_FLOAT_EQ(d[0], 1024);
  for (size_t i = 1; i < d.size(); ++i) ASSERT_NEAR(d[i], 0, 1e-3) << i;
  for (size_t j = 0; j < d.size(); ++j) d[j] = float(std::cos(2 * M_PI * 3 * double(j) / 1024));
  RealFft(d.data(), 1024);
  // Three cycles land in bin 3, real part at index 6 and imaginary part at 7, with height n / 2 =
  // 512.
  EXPECT_NEAR(d[6], 512, 1e-2);
  EXPECT_NEAR(d[7], 0, 1e-2);
  for (size_t j = 0; j < d.size(); ++j) d[j] = j % 2 ? -1.0f : 1.0f;
  RealFft(d.data(), 1024);
  // The signal lies wholly at half the sample rate, where the plain sum is 1024, yet slot 1 holds
  // exactly 0.
  EXPECT_EQ(d[1], 0.0f);
  EXPECT_NEAR(d[0], 0, 1e-3);
  // Any real signal against the plain sum, 256 points.
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<float> x(256);
  for (float& v : x) v = u(rng);
  std::vector<float> y = x;
  RealFft(y.data(), 256);
  for (int32_t k = 1; k < 128; ++k) {
    double re = 0, im = 0;
    for (int32_t j = 0; j < 256; ++j) {
      re += x[size_t(j)] * std::cos(2 * M_PI * j * k / 256);
      im -= x[size_t(j)] * std::sin(2 * M_PI * j * k / 256);
    }
    // Bin n/4 keeps the half-size transform's value: the conjugate.
    ASSERT_NEAR(y[2 * size_t(k)], re, 1e-4) << k;
    ASSERT_NEAR(y[2 * size_t(k) + 1], k == 64 ? -im : im, 1e-4) << k;
  }
}

TEST(EncaFft, WindowedSinc) {
  std::vector<double> h(512 * 8);
  DesignWindowedSinc(h.data(), int32_t(h.size()), 0.5, 8.0, 512);
  EXPECT_DOUBLE_EQ(h[0], 1.0);
  EXPECT_NEAR(h[512], 0.0, 1e-6);
  // Halfway to the first zero at 512 the bare sinc is 2 / pi = 0.637; times 0.99 that is 0.630.
  EXPECT_NEAR(h[256], std::sin(3.1415926 / 2) / (3.1415926 / 2) * 0.99, 0.02);
  EXPECT_NEAR(h.back(), 0.0, 1e-3);
}

}  // namespace
