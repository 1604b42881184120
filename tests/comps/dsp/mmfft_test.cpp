/*
 * Checks the FFT routines against hand-computed values and a slow long double DFT. The first tests
 * pin small transforms, window and bit-reversal tables, the accepted orders and the contents of
 * the setups. The parameterized tests then run the transforms, scaling and complex product once
 * per kernel choice, which the fixture switches through FFTInitRoutines. Transforms work in place,
 * so a test copies its input before each run and compares the copy with Dft through RelRms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/MMFFT.h"
#include "dsp/MMFFTKernel.h"
#include "rtl/SysUtils.h"

namespace {

using Cx = std::complex<long double>;

// The textbook DFT in extended precision: sign −1 forward, +1 backward.
std::vector<Cx> Dft(const std::vector<Cx>& x, int sign) {
  const size_t n = x.size();
  std::vector<Cx> w(n), y(n);
  for (size_t m = 0; m < n; ++m) {
    // Only n different angles occur, so they are computed once. The sum below picks its root by (j
    // * k) % n, since whole turns change nothing: for n = 8, j = 3, k = 5, index 15 becomes 7.
    // This also avoids the rounding of large angles.
    const long double a = sign * 2 * M_PIl * (long double)m / n;
    w[m] = Cx(cosl(a), sinl(a));
  }
  for (size_t k = 0; k < n; ++k) {
    Cx s = 0;
    for (size_t j = 0; j < n; ++j) s += x[j] * w[(j * k) % n];
    y[k] = s;
  }
  return y;
}

// Relative RMS difference between our floats (pairs) and the reference.
double RelRms(const float* got, const std::vector<Cx>& want, size_t count) {
  long double err = 0, ref = 0;
  for (size_t k = 0; k < count; ++k) {
    err += std::norm(Cx(got[2 * k], got[2 * k + 1]) - want[k]);
    ref += std::norm(want[k]);
  }
  // With an all-zero reference there is nothing to divide by, so the absolute error is returned
  // instead.
  return ref > 0 ? double(sqrtl(err / ref)) : double(sqrtl(err));
}

// The output is two pairs, bin 0 and bin 1; the Nyquist bin is not returned. In the third case bin
// 1 is −i − i = −2i, hence 0, −2 in the last pair.
TEST(FFT, RealTransformOfFourSamples) {
  struct Case {
    float in[4];
    float out[4];
  } cases[] = {
      {{1, 0, 0, 0}, {1, 0, 1, 0}},
      {{1, 1, 1, 1}, {4, 0, 0, 0}},
      {{0, 1, 0, -1}, {0, 0, 0, -2}},
  };
  TFFTRealSetup* setup = FFTCreateReal(2);
  ASSERT_NE(setup, nullptr);
  for (auto& c : cases) {
    float d[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    FFTReal(setup, d, 1);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(d[i], c.out[i]) << c.in[0] << c.in[1] << c.in[2] << c.in[3] << " " << i;
  }
  FFTFreeReal(setup);
  // Freeing also clears the caller's variable, which is reused for the next setup.
  EXPECT_EQ(setup, nullptr);

  // Two samples: their sum with imaginary part 0.
  setup = FFTCreateReal(1);
  float two[2] = {3, -1.5f};
  FFTReal(setup, two, 1);
  EXPECT_FLOAT_EQ(two[0], 1.5f);
  EXPECT_EQ(two[1], 0.0f);
  FFTFreeReal(setup);
}

TEST(FFT, WindowTables) {
  int32_t t[8];
  FFTBuildWindowTable(t, fwHanning, 3);
  // Entries are the window times 32767, rounded: at 1 of 8, 0.14645 · 32767 = 4798.6 gives 4799.
  // The table mirrors around index 4, so the 0 at the start has no twin at the end.
  const int32_t hanning[8] = {0, 4799, 16384, 27968, 32767, 27968, 16384, 4799};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], hanning[i]) << i;
  // The numbers 7 and 100 must give the same flat table as fwRectangular.
  for (int w : {int(fwRectangular), 7, 100}) {
    FFTBuildWindowTable(t, w, 3);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], 32767) << w << " " << i;
  }
  // The divisor is 9, one more than the length, so the first value is 17/81 and not zero. The
  // Parzen check below has the same form with 65.
  EXPECT_NEAR(FFTWindowValue(fwWelch, 0, 8), 1 - (8.0 / 9) * (8.0 / 9), 1e-7);
  EXPECT_NEAR(FFTWindowValue(fwWelch, 0, 8), 0.2099, 1e-4);
  // The cosine windows are periodic: minimum at 0, 1 at the middle.
  struct {
    int Window;
    double AtZero;
  } periodic[] = {{fwHamming, 0.08}, {fwHanning, 0}, {fwBlackman, 0}};
  for (auto& p : periodic) {
    EXPECT_NEAR(FFTWindowValue(p.Window, 0, 64), p.AtZero, 1e-7) << p.Window;
    EXPECT_NEAR(FFTWindowValue(p.Window, 32, 64), 1, 1e-7) << p.Window;
  }
  EXPECT_NEAR(FFTWindowValue(fwGaussian, 0, 64), std::exp(-5.0), 1e-7);
  EXPECT_NEAR(FFTWindowValue(fwParzen, 32, 64), 1, 1e-7);
  EXPECT_NEAR(FFTWindowValue(fwParzen, 0, 64), 1 - 64.0 / 65, 1e-7);

  int32_t rev[8];
  FFTBuildBitReverse(rev, 3);
  // Three bits are mirrored: 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 = 6.
  const int32_t want[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rev[i], want[i]);
  FFTBuildBitReverse(rev, 0);
  EXPECT_EQ(rev[0], 0);
}

TEST(FFT, SetupOrdersAndTables) {
  EXPECT_EQ(FFTCreateComplex(0), nullptr);
  EXPECT_EQ(FFTCreateComplex(32), nullptr);
  EXPECT_EQ(FFTCreateComplex(-1), nullptr);
  EXPECT_EQ(FFTCreateReal(0), nullptr);
  EXPECT_EQ(FFTCreateReal(32), nullptr);
  // Tables of 2^32 bytes and more cannot be had: the out-of-memory error, never a cut block.
  EXPECT_THROW(FFTCreateComplex(30), EOutOfMemory);
  EXPECT_THROW(FFTCreateComplex(31), EOutOfMemory);
  EXPECT_THROW(FFTCreateReal(31), EOutOfMemory);
  TFFTComplexSetup* none = nullptr;
  FFTFreeComplex(none);
  TFFTRealSetup* noneReal = nullptr;
  FFTFreeReal(noneReal);
  // Nil arguments do nothing.
  float d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  FFTComplex(nullptr, d, 1);
  FFTReal(nullptr, d, 1);
  EXPECT_EQ(d[0], 1);
  // With a count of 0 nothing may be written; one pair squared, (1 + 2i)², would turn d[0] into
  // −3.
  FFTComplexMultiply(0, d, d);
  FFTComplexMultiply(2, nullptr, d);
  EXPECT_EQ(d[0], 1);

  TFFTComplexSetup* c = FFTCreateComplex(4);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Length, 16);
  EXPECT_EQ(c->InvLength, 1.0f / 16);
  EXPECT_EQ(c->BitReverse[1], 8);
  // Record j holds k = j + 1: k = 4 is a quarter turn, 3k = 12 three quarters.
  EXPECT_NEAR(c->Twiddles[3].C1, 0, 1e-7);
  // The sines carry the forward sign: S1 is −sin(90°) = −1, and S3 is −sin(270°) = 1.
  EXPECT_NEAR(c->Twiddles[3].S1, -1, 1e-7);
  EXPECT_NEAR(c->Twiddles[3].C3, 0, 1e-7);
  EXPECT_NEAR(c->Twiddles[3].S3, 1, 1e-7);
  EXPECT_NEAR(c->Twiddles[0].C1, std::cos(2 * M_PI / 16), 1e-7);
  EXPECT_NEAR(c->Twiddles[0].S3, -std::sin(6 * M_PI / 16), 1e-7);
  FFTFreeComplex(c);
  TFFTRealSetup* r = FFTCreateReal(4);
  // For the same order the real setup reverses one bit less: 001 becomes 100 = 4, where the
  // complex one gave 8. Its 16 real samples are handled as 8 complex points.
  EXPECT_EQ(r->BitReverse[1], 4);
  EXPECT_NEAR(r->Unpack[0], 0.5 * std::cos(2 * M_PI / 16), 1e-7);
  EXPECT_NEAR(r->Unpack[1], 0.5 - 0.5 * std::sin(2 * M_PI / 16), 1e-7);
  FFTFreeReal(r);
}

// Every direction and the real transform against the textbook DFT, at every order up
// to 4096 points (the analysers' largest), with the portable kernels and with the
// vector ones where the processor has them. The data sit one float past an aligned
// start: callers hand in arrays with no more than float alignment.
class FFTKernels : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { FFTInitRoutines(GetParam()); }
  // The kernel choice belongs to no setup and outlasts the test, so it is put back for whatever
  // runs next.
  void TearDown() override { FFTInitRoutines(true); }
};

INSTANTIATE_TEST_SUITE_P(PortableAndVector, FFTKernels, ::testing::Values(false, true));

TEST_P(FFTKernels, TransformsMatchTheDft) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int order = 1; order <= 12; ++order) {
    SCOPED_TRACE(order);
    const size_t n = size_t(1) << order;
    std::vector<float> in(2 * n);
    for (auto& v : in) v = u(rng);
    std::vector<Cx> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = Cx(in[2 * i], in[2 * i + 1]);
    const std::vector<Cx> fwd = Dft(x, -1), bwd = Dft(x, 1);
    std::vector<Cx> fwdScaled(n), bwdScaled(n);
    for (size_t i = 0; i < n; ++i) fwdScaled[i] = fwd[i] / (long double)n, bwdScaled[i] = bwd[i] / (long double)n;

    TFFTComplexSetup* c = FFTCreateComplex(order);
    struct {
      int Direction;
      // Only −1 turns the sign of the exponent. Both negative directions divide by n, and 2 must
      // give the same unscaled result as 1.
      const std::vector<Cx>* Want;
    } dirs[] = {{1, &fwd}, {-1, &bwdScaled}, {-2, &fwdScaled}, {2, &fwd}};
    for (auto& d : dirs) {
      std::vector<float> store(2 * n + 1);
      float* data = store.data() + 1;
      std::copy(in.begin(), in.end(), data);
      FFTComplex(c, data, d.Direction);
      EXPECT_LT(RelRms(data, *d.Want, n), 1e-6) << "direction " << d.Direction;
    }
    // Forward then inverse gives the input back.
    std::vector<float> round = in;
    FFTComplex(c, round.data(), 1);
    // The inverse already divides by n, so the round trip needs no further scaling.
    FFTComplex(c, round.data(), -1);
    for (size_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(round[i], in[i], 1e-5) << i;
    FFTFreeComplex(c);

    TFFTRealSetup* r = FFTCreateReal(order);
    std::vector<float> realStore(n + 1);
    float* real = realStore.data() + 1;
    std::copy(in.begin(), in.begin() + long(n), real);
    std::vector<Cx> rx(n);
    for (size_t i = 0; i < n; ++i) rx[i] = real[i];
    const std::vector<Cx> rf = Dft(rx, -1);
    FFTReal(r, real, 1);
    EXPECT_LT(RelRms(real, rf, n / 2), 1e-6) << "real";
    // Exactly zero, not just near it: this slot holds the imaginary part of bin 0 and must not
    // carry the Nyquist value, as some packed formats do.
    EXPECT_EQ(real[1], 0.0f);
    FFTFreeReal(r);
  }
}

TEST_P(FFTKernels, ScaleAndMultiply) {
  std::vector<float> a(19), b(19);
  for (int i = 0; i < 19; ++i) a[size_t(i)] = float(i), b[size_t(i)] = float(i);
  // 19 is no multiple of 4 or 8, so a kernel working in such groups has 3 floats left over. Halves
  // of small integers are exact in float, which allows EXPECT_EQ.
  FFTScale(19, 0.5f, a.data());
  for (int i = 0; i < 19; ++i) EXPECT_EQ(a[size_t(i)], i * 0.5f);
  // (1 + 2i)(3 − i) = 5 + 5i, over an odd count of pairs.
  std::vector<float> p = {1, 2, 1, 2, 1, 2}, q = {3, -1, 3, -1, 3, -1};
  FFTComplexMultiply(3, p.data(), q.data());
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p[size_t(2 * k)], 5);
    EXPECT_EQ(p[size_t(2 * k + 1)], 5);
  }
}

}  // namespace
