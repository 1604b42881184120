/*
 * Checks how a Variant gets its type tag and how its value converts to other types. The
 * constructor argument picks the tag, the As methods and VarAsType convert from it, and a
 * conversion that cannot be done raises EVariantError. Empty and Null behave differently: Empty
 * turns into zero, an empty string or False, while Null raises, except in VarToStr.
 */
#include <gtest/gtest.h>

#include "rtl/Variants.h"

namespace {

TEST(Variant, TypesOfTheConstructors) {
  // A string literal could also convert to bool through its pointer, so the varString row guards
  // the choice of constructor.
  const std::vector<std::pair<Variant, TVarType>> Cases = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Variant(int16_t(3)), varSmallint},
      {Variant(3), varInteger},
      {Variant(uint8_t(3)), varByte},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Variant(Currency::FromScaled(15000)), varCurrency},
      {VarFromDateTime(36526.5), varDate},
      {Variant("x"), varString},
      {Variant::FromOleStr("x"), varOleStr},
      {Variant(true), varBoolean},
  };
  for (const auto& [V, Type] : Cases) EXPECT_EQ(VarType(V), Type);
}

TEST(Variant, ConversionsAsTheRunTimeDoes) {
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  // True becomes -1 as an integer, yet 2 also reads as True further down.
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant("$10").AsInteger(), 16);
  EXPECT_EQ(Variant(" 7.6").AsInteger(), 8);
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_FALSE(Variant().AsBoolean());
  EXPECT_DOUBLE_EQ(Variant(Currency::FromScaled(12345)).AsDouble(), 1.2345);
  // Currency counts ten-thousandths: 1.23456 becomes 12345.6 and rounds to 12346.
  EXPECT_EQ(Variant(1.23456).AsCurrency().Scaled(), 12346);
  EXPECT_EQ(Variant(7).AsCurrency().Scaled(), 70000);
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant("False").AsBoolean());
  EXPECT_TRUE(Variant(2).AsBoolean());

  EXPECT_EQ(Variant(42).AsString(), "42");
  // Widened to double, 0.1f is no longer the closest value to 0.1, so a single needs its own
  // shorter precision.
  EXPECT_EQ(Variant(0.1f).AsString(), "0.1");
  EXPECT_EQ(Variant(0.1).AsString(), "0.1");
  EXPECT_EQ(Variant(Currency::FromScaled(-12500)).AsString(), "-1.25");
  EXPECT_EQ(Variant(Currency::FromScaled(INT64_MAX)).AsString(), "922337203685477.5807");
  EXPECT_EQ(Variant(false).AsString(), "False");
  // Day 0 is 1899-12-30; 36526 days later is 2000-01-01, and the half is noon.
  EXPECT_EQ(VarFromDateTime(36526.5).AsString(), "2000-01-01 12:00:00");
  EXPECT_EQ(VarFromDateTime(0).AsString(), "1899-12-30");

  const Variant AsInt = VarAsType(Variant("12"), varInteger);
  EXPECT_EQ(VarType(AsInt), varInteger);
  EXPECT_EQ(AsInt.AsInteger(), 12);
  EXPECT_EQ(VarType(VarAsType(Variant(1), varBoolean)), varBoolean);
}

TEST(Variant, FailedConversionsRaiseVariantError) {
  const Variant N = Null();
  EXPECT_TRUE(VarIsNull(N));
  EXPECT_THROW(N.AsInteger(), EVariantError);
  EXPECT_THROW(N.AsDouble(), EVariantError);
  EXPECT_THROW(N.AsString(), EVariantError);
  EXPECT_THROW(N.AsBoolean(), EVariantError);
  EXPECT_THROW(N.AsCurrency(), EVariantError);
  EXPECT_THROW(VarAsType(N, varInteger), EVariantError);
  EXPECT_EQ(VarToStr(N), "");
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_THROW(Variant("abc").AsBoolean(), EVariantError);
  // Values out of range raise instead of wrapping: 1e10 exceeds 2147483647, 300 exceeds 255 and
  // 40000 exceeds 32767.
  EXPECT_THROW(Variant(1e10).AsInteger(), EVariantError);
  EXPECT_THROW(Variant(300).AsByte(), EVariantError);
  EXPECT_THROW(Variant(40000).AsSmallint(), EVariantError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantError);
  try {
    // The throw itself is already required above, so only the message is checked here.
    N.AsInteger();
  } catch (const EVariantError& E) {
    EXPECT_EQ(E.Message(), "Invalid variant type conversion");
  }
}

}  // namespace
