/*
 * Checks the extended-precision helpers for limits, rounding, logarithms, powers and angles,
 * mainly at ties, signs and range ends. Results that must be exact are compared with EXPECT_EQ,
 * the others within a small tolerance.
 */
#include "core/MMMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rtl/SysUtils.h"

namespace {

// With the limits crossed as 10 and 0, the value 5 is below the minimum and gives 10; testing the
// maximum first would give 0.
TEST(MMMath, LimitTestsMinFirstAndMaxPrefersSecondOnTies) {
  EXPECT_EQ(FloatLimit(5, 10, 0), 10);
  EXPECT_EQ(FloatLimit(-1, 0, 10), 0);
  EXPECT_EQ(FloatLimit(11, 0, 10), 10);
  EXPECT_EQ(FloatLimit(5, 0, 10), 5);
  EXPECT_EQ(FloatMax(1, 2), 2);
  EXPECT_EQ(FloatMax(2, 1), 2);
  // Y wins a tie: +0 and -0 compare equal, so the sign of the result tells which.
  EXPECT_TRUE(std::signbit(FloatMax(0.0L, -0.0L)));
}

TEST(MMMath, FloorAndModFollowTheSignRules) {
  struct Case {
    long double X;
    int32_t Floor;
  };
  // Floor rounds down, not toward zero, and the result must fit 32 bits: 2147483647.9 still does,
  // 2147483648 raises.
  const Case Floors[] = {{-2.5L, -3}, {2.5L, 2}, {-3, -3}, {0, 0}, {-0.0001L, -1}, {2147483647.9L, 2147483647}};
  for (const Case& C : Floors) EXPECT_EQ(FloatFloor(C.X), C.Floor) << double(C.X);
  EXPECT_THROW(FloatFloor(2147483648.0L), EInvalidOp);
  EXPECT_THROW(FloatFloor(NAN), EInvalidOp);

  EXPECT_EQ(FloatMod(-7, 3), -1);
  EXPECT_EQ(FloatMod(7, -3), 1);
  EXPECT_EQ(FloatMod(7.5L, 2), 1.5L);
}

TEST(MMMath, LogarithmsAndPower) {
  EXPECT_NEAR(double(FloatLn(std::exp(1.0L))), 1.0, 1e-15);
  EXPECT_EQ(FloatLog2(1024), 10);
  EXPECT_NEAR(double(FloatLog10(1000)), 3.0, 1e-15);
  EXPECT_NEAR(double(FloatPower(10, 0.05L * -6)), 0.501187233627272, 1e-14);
  EXPECT_NEAR(double(FloatPower(2, 0.5L)), std::sqrt(2.0), 1e-15);
  EXPECT_EQ(FloatPower(2, 10), 1024);
  EXPECT_EQ(FloatPower(2, -3), 0.125L);
  EXPECT_NEAR(double(FloatArcTan2(1, -1)), 3 * M_PI / 4, 1e-15);
  EXPECT_NEAR(double(FloatArcTan2(-1, 0)), -M_PI / 2, 1e-15);
}

}  // namespace
