// The encoders' vector library: every member against a plain reference over counts 0..5
// (odd and pair steps), strides, in-place use, the edge values the encoders depend on,
// and the random generator's seeding and recurrence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "VecLib.h"

namespace {

// In1 has both signs, a zero and the ties at -2.5 and 2.5 for the rounding members. In2 has no
// zero because it is the divisor, and Pos stays above zero for the logarithms and the square root.
const float In1[6] = {-2.5f, 0.0f, 2.5f, 7.0f, -0.75f, 1.25f};
const float In2[6] = {2.0f, -1.0f, 2.5f, -7.0f, 4.0f, 0.5f};
const float Pos[6] = {0.5f, 1.0f, 2.0f, 8.0f, 100.0f, 3.0f};

TEST(VecLib, FloatMembersMatchTheirDefinitionForEveryCount) {
  using Bin = void (*)(const float*, const float*, float*, int32_t);
  using Un = void (*)(const float*, float*, int32_t);
  struct TBin {
    const char* Name;
    Bin F;
    std::function<float(float, float)> Ref;
  } binaries[] = {
      {"FVecAdd", FVecAdd, [](float a, float b) { return a + b; }},
      {"FVecSub", FVecSub, [](float a, float b) { return a - b; }},
      {"FVecMul", FVecMul, [](float a, float b) { return a * b; }},
      {"FVecDiv", FVecDiv, [](float a, float b) { return a / b; }},
      {"FVecMin", FVecMin, [](float a, float b) { return std::min(a, b); }},
      {"FVecMax", FVecMax, [](float a, float b) { return std::max(a, b); }},
  };
  // In picks the input that suits each member's domain. Sine, cosine, exponential and logarithm
  // references are computed in double and then narrowed, so their own error stays small beside the
  // tolerance.
  struct TUn {
    const char* Name;
    Un F;
    const float* In;
    std::function<float(float)> Ref;
  } unaries[] = {
      {"FVecAbs", FVecAbs, In1, [](float a) { return std::fabs(a); }},
      {"FVecSign", FVecSign, In1, [](float a) { return a < 0 ? -1.0f : 1.0f; }},
      {"FVecFloor", FVecFloor, In1, [](float a) { return std::floor(a); }},
      {"FVecCeil", FVecCeil, In1, [](float a) { return std::ceil(a); }},
      {"FVecRound", FVecRound, In1, [](float a) { return std::floor(a + 0.5f); }},
      {"FVecTrunc", FVecTrunc, In1, [](float a) { return std::trunc(a); }},
      {"FVecSin", FVecSin, In1, [](float a) { return float(std::sin(double(a))); }},
      {"FVecCos", FVecCos, In1, [](float a) { return float(std::cos(double(a))); }},
      {"FVecExp", FVecExp, In1, [](float a) { return float(std::exp(double(a))); }},
      {"FVecLn", FVecLn, Pos, [](float a) { return float(std::log(double(a))); }},
      {"FVecLog2", FVecLog2, Pos, [](float a) { return float(std::log2(double(a))); }},
      {"FVecLog10", FVecLog10, Pos, [](float a) { return float(std::log10(double(a))); }},
      {"FVecSqrt", FVecSqrt, Pos, [](float a) { return std::sqrt(a); }},
  };
  for (int32_t n = 0; n <= 5; ++n) {
    for (auto& b : binaries) {
      // Seven slots leave room for the guard at out[n] even when n is 5. With n = 0 the guard is
      // out[0], which shows that an empty call writes nothing there.
      float out[7];
      std::fill(out, out + 7, 99.0f);
      b.F(In1, In2, out, n);
      for (int32_t i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ(out[i], b.Ref(In1[i], In2[i])) << b.Name << " n=" << n << " i=" << i;
      EXPECT_EQ(out[n], 99.0f) << b.Name << " wrote past n=" << n;
    }
    for (auto& u : unaries) {
      float out[7];
      std::fill(out, out + 7, 99.0f);
      u.F(u.In, out, n);
      // The bound is absolute near zero and relative for large results: exp(7) is about 1096.6,
      // which allows an error of about 0.0022.
      for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(out[i], u.Ref(u.In[i]), 2e-6 * (1 + std::fabs(u.Ref(u.In[i]))))
            << u.Name << " n=" << n << " i=" << i;
      EXPECT_EQ(out[n], 99.0f) << u.Name << " wrote past n=" << n;
    }
  }
}

TEST(VecLib, EdgeValues) {
  float out[4];
  const float signs[2] = {0.0f, -0.0f};
  // Negative zero compares equal to zero, so it counts as not negative and gives 1; a test of the
  // sign bit would give -1.
  FVecSign(signs, out, 2);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 1.0f);
  const float halves[2] = {-2.5f, 2.5f};
  FVecTrunc(halves, out, 2);
  EXPECT_EQ(out[0], -2.0f);
  // Ties go upward, as in floor(a + 0.5): -2.5 gives -2 and 2.5 gives 3. Rounding ties away from
  // zero would give -3 for the first, and ties to even would give 2 for the second.
  FVecRound(halves, out, 2);
  EXPECT_EQ(out[0], -2.0f);
  EXPECT_EQ(out[1], 3.0f);
  const float clip[4] = {-3.0f, 0.25f, 7.0f, std::numeric_limits<float>::quiet_NaN()};
  FVecClip(0.0f, 1.0f, clip, out, 4);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.25f);
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_EQ(out[3], 0.0f) << "not a number becomes lo";

  int32_t iout[4];
  const int32_t a[4] = {-7, 7, 0, INT32_MIN}, b[4] = {2, -2, 5, -1};
  // Quotients are cut toward zero, so -7 / 2 is -3 and not -4. INT32_MIN / -1 would be 2^31, which
  // does not fit; plain C++ division leaves that case undefined, so the member must handle it.
  IVecDiv(a, b, iout, 4);
  EXPECT_EQ(iout[0], -3);
  EXPECT_EQ(iout[1], -3);
  EXPECT_EQ(iout[2], 0);
  EXPECT_EQ(iout[3], INT32_MIN) << "the overflowing quotient wraps";
  const int32_t zero[1] = {0};
  IVecDiv(a, zero, iout, 1);
  EXPECT_EQ(iout[0], 0) << "a zero divisor gives 0";
  IVecSign(zero, iout, 1);
  EXPECT_EQ(iout[0], 1);
  const int32_t big[2] = {INT32_MAX, INT32_MIN};
  // Sums wrap modulo 2^32: twice INT32_MAX is 2^32 - 2, read as -2, and twice INT32_MIN is -2^32,
  // read as 0.
  IVecAdd(big, big, iout, 2);
  EXPECT_EQ(iout[0], -2);
  EXPECT_EQ(iout[1], 0);

  const float conv[4] = {-2.7f, 2.7f, 1e10f, std::numeric_limits<float>::quiet_NaN()};
  // The first argument is an offset and the second a scale. Values outside the int32_t range and
  // not-a-number both become INT32_MIN.
  FVecToInt(0.0f, 1.0f, conv, iout, 4);
  EXPECT_EQ(iout[0], -2);
  EXPECT_EQ(iout[1], 2);
  EXPECT_EQ(iout[2], INT32_MIN);
  EXPECT_EQ(iout[3], INT32_MIN);
  // The offset is added before the cut toward zero: 0.5 - 5.4 = -4.9 gives -4, and 0.5 + 5.4 = 5.9
  // gives 5.
  FVecToInt(0.5f, 2.0f, conv, iout, 2);  // trunc(0.5 + 2x)
  EXPECT_EQ(iout[0], -4);
  EXPECT_EQ(iout[1], 5);
}

TEST(VecLib, StridesInPlaceAndReductions) {
  float x[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
  FVecAddStride(x, 2, x + 5, -1, out, 1, 3);  // x[0,2,4] + x[5,4,3]
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[1], 8.0f);
  EXPECT_EQ(out[2], 9.0f);
  // x[1] = 2 is doubled three times, and the output stride of 2 puts the results in out[0], out[2]
  // and out[4].
  FVecScaleStride(2.0f, x + 1, 0, out, 2, 3);  // a zero stride repeats one element
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_EQ(out[2], 4.0f);
  EXPECT_EQ(out[4], 4.0f);
  float m[4] = {1, 5, -2, 8};
  const float y[4] = {3, 4, -1, 9};
  // The output is also the first input, so each element must be read before it is overwritten.
  FVecMax(m, y, m, 4);
  EXPECT_EQ(std::vector<float>(m, m + 4), (std::vector<float>{3, 5, -1, 9}));

  EXPECT_EQ(FVecDot(x, x, 0), 0.0);
  EXPECT_EQ(FVecEnergy(x, 0), 0.0);
  EXPECT_EQ(FVecDistSq(x, y, 0), 0.0);
  EXPECT_EQ(FVecDot(x, x, 3), 14.0);
  EXPECT_EQ(FVecEnergy(x, 3), 14.0);
  EXPECT_EQ(FVecDistSqStride(x, 2, y, 1, 2), 4.0 + 1.0);  // (1-3)^2 + (3-4)^2
  // Floats near 1e8 are 8 apart, so a single-precision sum would lose the 1 and end at 0.
  const float big[3] = {1e8f, 1.0f, -1e8f};
  const float ones[3] = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(FVecDot(big, ones, 3), 1.0) << "the running sum keeps more than single precision";

  const float c[6] = {3, 4, 1, 1, 0, -2};
  float p[3];
  // The input is pairs of real and imaginary parts, and the count is in pairs: 3 * 3 + 4 * 4 = 25.
  CVecPower(c, p, 3);
  EXPECT_EQ(p[0], 25.0f);
  EXPECT_EQ(p[1], 2.0f);
  EXPECT_EQ(p[2], 4.0f);

  uint32_t words[5] = {1, 2, 3, 4, 5};
  // This overlap needs a copy that runs from the front. Copying from the back would spread the
  // final 5 over the earlier words.
  VecCopy(words + 1, words, 4);  // output before the input may overlap
  EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{2, 3, 4, 5, 5}));
  float fill[3];
  const float half = 0.5f;
  uint32_t bits;
  // The fill takes a 32-bit pattern, not a float, so the bits of 0.5 are copied out unchanged;
  // passing 0.5f directly would convert it to the integer 0.
  std::memcpy(&bits, &half, 4);
  VecFill2(bits, fill, 3);
  EXPECT_EQ(fill[2], 0.5f);
  // Two elements, two apart, are cleared, so fill[1] must keep the 0.5 from the previous fill.
  VecFillStride(0, fill, 2, 2);
  EXPECT_EQ(fill[0], 0.0f);
  EXPECT_EQ(fill[1], 0.5f);
  EXPECT_EQ(fill[2], 0.0f);
}

// The generator is process-wide: this test relies on running before any other seeds it.
TEST(VecLib, RandomSeedingAndRecurrence) {
  float f[12];
  FVecRandom(f, 12);  // two batches of ten: the read position is now 20
  for (float v : f) EXPECT_EQ(v, 0.0f) << "the table is zero until the first seed";

  RandomSeed(0);  // the default seed, 1802; the read position stays at 20
  std::vector<double> seeded(607 - 20), next(607), again(607), modulo(607);
  // Reads exactly the rest of the seeded table, positions 20 to 606, so that the next draw starts
  // a new table at position 0. seeded[j] is therefore table element j + 20.
  DVecRandom(seeded.data(), 607 - 20);
  DVecRandom(next.data(), 607);
  for (double v : seeded) {
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    // 16777216 is 2^24, so a value with no bits beyond the 24th scales to a whole number. Sums of
    // two such values are exact in double, which is why the recurrence below can be compared for
    // equality.
    ASSERT_EQ(v * 16777216.0, std::floor(v * 16777216.0)) << "24 bits per value";
  }
  EXPECT_NE(seeded[0], seeded[1]);
  // The next table follows by u[k] = frac(u[k-607] + u[k-273]).
  auto frac = [](double v) { return v - std::floor(v); };
  // For k below 273 both terms come from the old table, at positions k and k + 334. The loop
  // starts at 20 because the first 20 seeded values were never captured, and at k = 272 it uses
  // the last one, position 606.
  for (size_t k = 20; k < 273; ++k) ASSERT_EQ(next[k], frac(seeded[k - 20] + seeded[k + 334 - 20])) << k;
  // From 273 on, the second term is already in the new table: element 273 uses old element 273 and
  // new element 0.
  for (size_t k = 273; k < 607; ++k) ASSERT_EQ(next[k], frac(seeded[k - 20] + next[k - 273])) << k;

  // Re-seeding with the same seed (or the same modulo 31328) gives the same table again.
  RandomSeed(1802);
  // Seeding leaves the read position at the end of the table, so this draw returns the successor
  // of the seeded table. That is why it is compared with next and not with seeded.
  DVecRandom(again.data(), 607);
  EXPECT_EQ(again, next);
  RandomSeed(1802 + 31328);
  DVecRandom(modulo.data(), 607);
  EXPECT_EQ(modulo, next);
  RandomSeed(5);
  DVecRandom(modulo.data(), 607);
  // A different seed must give a different table; otherwise the equalities above would also hold
  // for a generator that ignored its seed.
  EXPECT_NE(modulo, next);
}

}  // namespace
