/*
 * Checks 64-bit signed division and remainder against tables of worked results, for 32-bit and
 * 64-bit divisors. Quotients round toward zero, remainders take the sign of the dividend, and a
 * zero divisor raises. The 32-bit functions take the divisor first, the 64-bit ones the dividend
 * first.
 */
#include "core/MMInt64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "rtl/SysUtils.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(MMInt64, DivIntTruncatesAndRemainderFollowsDividend) {
  struct Case {
    int32_t Divisor;
    int64_t Dividend, Quotient, Remainder;
  };
  // In the first row, rounding down would give -2 and 59000 instead of -1 and -1000. The 2^40 row
  // needs a quotient and dividend beyond 16 and 32 bits: 24932236 * 44100 + 20176 = 2^40.
  const Case Cases[] = {
      {60000, -61000, -1, -1000},
      {60000, 61000, 1, 1000},
      {1000, 176400, 176, 400},
      {44100, int64_t(1) << 40, 24932236, 20176},
      // The divisor is taken without sign: 2^32 - 1 here.
      {-1, int64_t(1) << 33, 2, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Dividend);
    EXPECT_EQ(Int64DivInt(C.Divisor, C.Dividend), C.Quotient);
    EXPECT_EQ(Int64ModInt(C.Divisor, C.Dividend), C.Remainder);
  }
}

TEST(MMInt64, DivAndModOfEverySignCombination) {
  struct Case {
    int64_t Dividend, Divisor, Quotient, Remainder;
  };
  const Case Cases[] = {
      {7, 2, 3, 1},
      {-7, 2, -3, -1},
      {7, -2, -3, 1},
      {-7, -2, 3, -1},
      {int64_t(1) << 40, int64_t(3) << 32, 85, int64_t(1) << 32},
      {-(int64_t(1) << 40), int64_t(3) << 32, -85, -(int64_t(1) << 32)},
      // The one quotient that does not fit wraps to itself, as the magnitude loop gives.
      {kMin, -1, kMin, 0},
      {kMin, 1, kMin, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Dividend << " / " << C.Divisor);
    EXPECT_EQ(Int64Div(C.Dividend, C.Divisor), C.Quotient);
    EXPECT_EQ(Int64Mod(C.Dividend, C.Divisor), C.Remainder);
  }
}

TEST(MMInt64, ZeroDivisorRaisesDivisionError) {
  EXPECT_THROW(Int64DivInt(0, 5), EDivByZero);
  EXPECT_THROW(Int64ModInt(0, 5), EDivByZero);
  EXPECT_THROW(Int64Div(5, 0), EDivByZero);
  EXPECT_THROW(Int64Mod(5, 0), EDivByZero);
}

}  // namespace
