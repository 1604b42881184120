/*
 * Checks integer scaling helpers against fixed operands and expected results: a 32-bit product
 * divided with rounding or truncation, a 64-bit counterpart, a word-sized divide with remainder,
 * an arithmetic shift and linear interpolation. The tests share no state, so they can run in any
 * order. The 32-bit and 64-bit rounding functions break ties differently, so their expected values
 * can't be swapped. The last test fixes the error contract: a zero divisor and a quotient too
 * large for its result both raise EDivByZero.
 */
#include "core/MMMulDiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "rtl/SysUtils.h"

namespace {

TEST(MMMulDiv, RoundHalvesAwayFromZeroAndTruncTowardZero) {
  struct Case {
    int32_t A, B, C, Round, Trunc;
  };
  const Case Cases[] = {
      {1, 1, 2, 1, 0},
      {3, 1, 2, 2, 1},
      {5, 1, 2, 3, 2},
      {-3, 1, 2, -2, -1},
      {3, 1, -2, -2, -1},
      {-3, -1, -2, -2, -1},
      {1764, 100, 1000, 176, 176},  // remainder 400 stays below the half
      {1500, 1, 1000, 2, 1},
      {-1500, 1, 1000, -2, -1},
      {1499, 1, 1000, 1, 1},
      {-1499, 1, 1000, -1, -1},
      // The product needs 64 bits.
      {2000000000, 3, 4, 1500000000, 1500000000},
      {44100, 3600000, 1000, 158760000, 158760000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.A << " * " << C.B << " / " << C.C);
    EXPECT_EQ(MulDivRound(C.A, C.B, C.C), C.Round);
    EXPECT_EQ(MulDivTrunc(C.A, C.B, C.C), C.Trunc);
  }
}

// An exact half goes to the even neighbour, unlike in MulDivRound: 5 / 2 = 2.5 gives 2 here but 3
// there, while 7 / 2 = 3.5 gives 4.
TEST(MMMulDiv, MulDiv64RoundsTiesToEven) {
  struct Case {
    int64_t A, B, C, Result;
  };
  const Case Cases[] = {
      {5, 1, 2, 2},
      {7, 1, 2, 4},
      {-5, 1, 2, -2},
      {-7, 1, 2, -4},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      // Products beyond 64 bits keep their magnitude in extended precision.
      {int64_t(1) << 40, int64_t(1) << 40, int64_t(1) << 30, int64_t(1) << 50},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.A << " * " << C.B << " / " << C.C);
    EXPECT_EQ(MulDiv64(C.A, C.B, C.C), C.Result);
  }
}

TEST(MMMulDiv, DivModWordSplitsQuotientAndRemainder) {
  uint16_t Quotient = 0, Remainder = 0;
  // 22 * 44100 = 970200, which leaves a remainder of 29800.
  DivModWord(1000000, 44100, Quotient, Remainder);
  EXPECT_EQ(Quotient, 22);
  EXPECT_EQ(Remainder, 1000000 - 22 * 44100);
  // This is the largest dividend for divisor 3 whose quotient still fits 16 bits; one more would
  // give 0x10000.
  DivModWord(0xFFFF * 3u + 2, 3, Quotient, Remainder);
  EXPECT_EQ(Quotient, 0xFFFF);
  EXPECT_EQ(Remainder, 2);
}

TEST(MMMulDiv, SarLongShiftsArithmeticallyByCountMod32) {
  EXPECT_EQ(SarLong(-16, 2), -4);
  EXPECT_EQ(SarLong(-1, 31), -1);
  // A count of 33 shifts by 33 mod 32 = 1, and a count of 32 leaves the value as it is.
  EXPECT_EQ(SarLong(256, 33), 128);
  EXPECT_EQ(SarLong(256, 32), 256);
}

TEST(MMMulDiv, Interpolation) {
  EXPECT_EQ(InterpolateInt(5, 0, 10, 0, 100), 50);
  EXPECT_EQ(InterpolateInt(1, 0, 3, 0, 100), 33);
  // The exact value is 2 * 100 / 3 = 66.67: InterpolateInt cuts it toward zero, InterpolateRound
  // goes to the nearest integer. The negative slope mirrors both results.
  EXPECT_EQ(InterpolateInt(2, 0, 3, 0, 100), 66);
  EXPECT_EQ(InterpolateInt(2, 0, 3, 0, -100), -66);
  EXPECT_EQ(InterpolateRound(2, 0, 3, 0, 100), 67);
  EXPECT_EQ(InterpolateRound(2, 0, 3, 0, -100), -67);
  EXPECT_EQ(InterpolateRound(1, 0, 4, 0, 10), 2);  // 2.5 to even
  EXPECT_EQ(InterpolateRound(3, 0, 4, 0, 10), 8);  // 7.5 to even
  // Falling lines and large values keep their 64-bit intermediates.
  EXPECT_EQ(InterpolateInt(3, 0, 4, 16384, 0), 4096);
  // The intermediate product is 3 * 10^18, far beyond 32 bits, though the operands and the result
  // all fit.
  EXPECT_EQ(InterpolateInt(1500000000, 0, 2000000000, 0, 2000000000), 1500000000);
  EXPECT_DOUBLE_EQ(InterpolateFloat(0.25, 0, 1, 10, 20), 12.5);
  EXPECT_DOUBLE_EQ(InterpolateFloat(2, 1, 3, -1, 1), 0);
}

TEST(MMMulDiv, ZeroDivisorAndOverflowRaiseDivisionError) {
  uint16_t Quotient = 0, Remainder = 0;
  EXPECT_THROW(MulDivTrunc(1, 1, 0), EDivByZero);
  EXPECT_THROW(MulDivRound(1, 1, 0), EDivByZero);
  EXPECT_THROW(MulDiv64(1, 1, 0), EDivByZero);
  EXPECT_THROW(DivModWord(1, 0, Quotient, Remainder), EDivByZero);
  // Both ends of the X range are 2, so the divisor X1 - X0 is 0.
  EXPECT_THROW(InterpolateInt(1, 2, 2, 0, 10), EDivByZero);
  EXPECT_THROW(InterpolateRound(1, 2, 2, 0, 10), EDivByZero);
  EXPECT_THROW(InterpolateFloat(1, 2, 2, 0, 10), EDivByZero);
  // Quotients that do not fit their result.
  EXPECT_THROW(MulDivTrunc(std::numeric_limits<int32_t>::max(), 4, 2), EDivByZero);
  // Negating the smallest int32_t gives 2147483648, one more than the type can hold.
  EXPECT_THROW(MulDivRound(std::numeric_limits<int32_t>::min(), -1, 1), EDivByZero);
  EXPECT_THROW(DivModWord(0x10000, 1, Quotient, Remainder), EDivByZero);
  EXPECT_THROW(MulDiv64(std::numeric_limits<int64_t>::max(), 4, 2), EDivByZero);
}

}  // namespace
