// TBits: growing by writes, the first clear bit, and indexes out of range.
#include <gtest/gtest.h>

#include "rtl/Classes.h"

TEST(TBitsTest, WritesGrowAndOpenBitFindsTheFirstClear) {
  TBits B;
  EXPECT_EQ(B.Size(), 0);
  EXPECT_EQ(B.OpenBit(), 0);
  for (int32_t I = 0; I < 130; ++I) B.SetBits(I, true);
  EXPECT_EQ(B.Size(), 130);
  EXPECT_EQ(B.OpenBit(), 130);  // all set: the size
  B.SetBits(64, false);
  EXPECT_EQ(B.OpenBit(), 64);
  EXPECT_FALSE(B.Bits(64));
  EXPECT_TRUE(B.Bits(129));
  B.SetBits(1000, false);  // a clear write beyond the end still grows
  EXPECT_EQ(B.Size(), 1001);
  EXPECT_FALSE(B.Bits(999));
}

TEST(TBitsTest, ShrinkingForgetsTheCutBits) {
  TBits B;
  for (int32_t I = 0; I < 70; ++I) B.SetBits(I, true);
  B.SetSize(3);
  EXPECT_EQ(B.OpenBit(), 3);
  B.SetSize(70);
  for (int32_t I = 3; I < 70; ++I) ASSERT_FALSE(B.Bits(I)) << I;
  EXPECT_EQ(B.OpenBit(), 3);
}

TEST(TBitsTest, IndexesOutOfRangeRaise) {
  TBits B;
  B.SetSize(10);
  for (int32_t I : {-1, 10, INT32_MAX}) EXPECT_THROW(B.Bits(I), EBitsError) << I;
  EXPECT_THROW(B.SetBits(-1, true), EBitsError);
  EXPECT_THROW(B.SetBits(INT32_MAX, true), EBitsError);
  EXPECT_THROW(B.SetSize(-5), EBitsError);
  EXPECT_EQ(B.Size(), 10);
  try {
    B.Bits(11);
  } catch (const EBitsError& E) {
    EXPECT_EQ(E.Message(), "Bits index out of range");
  }
}
