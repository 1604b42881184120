/*
 * Pins down how numbers become text and back: Format, the float and integer conversions, rounding,
 * the random generator and MulDiv. Most tests run a table of inputs and exact expected texts
 * through one function, then check its failures separately. The float routines read the
 * process-wide separators, so tests that change these hold a guard that puts them back. Halves are
 * not treated alike everywhere: Format and MulDiv round them away from zero, Round to the even
 * neighbour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rtl/SysUtils.h"

namespace {

// Restores the process-wide separators after a test that changes them.
class SeparatorGuard {
 public:
  SeparatorGuard() : FDecimal(DecimalSeparator), FThousand(ThousandSeparator) {}
  ~SeparatorGuard() {
    DecimalSeparator = FDecimal;
    ThousandSeparator = FThousand;
  }

 private:
  char FDecimal, FThousand;
};

// One row of a table: the format, its arguments and the exact text they must give.
struct FormatCase {
  const char* Fmt;
  std::vector<TVarRec> Args;
  const char* Expected;
};

TEST(Format, IntegersWhereTheRunTimeDiffersFromPrintf) {
  // Width pads with blanks and precision with zeros. The argument's own type decides how a
  // negative number looks unsigned or in hex: -1 gives FFFFFFFF as 32 bits and sixteen Fs as 64. A
  // "*" takes its value from the arguments, so {6, 3, 7} is width 6, precision 3, value 7. An
  // index such as "1:" also moves the position, so after "%0:s" a plain "%s" takes argument 1.
  const std::vector<FormatCase> Cases = {
      {"%2.d", {0}, " 0"},  // printf gives two blanks
      {"%2.d", {7}, " 7"},
      {"%1.d", {0}, "0"},
      {"%2.2d", {5}, "05"},
      {"%2.2d", {123}, "123"},
      {"%3.3d", {7}, "007"},
      {"%.3d", {-5}, "-005"},
      {"%.02u", {5}, "05"},
      {"%02u", {5}, " 5"},  // no zero flag: "02" is a width
      {"%u", {-1}, "4294967295"},
      {"%u", {int64_t(-1)}, "18446744073709551615"},
      {"%d", {uint32_t(4000000000u)}, "4000000000"},
      {"%d", {INT64_MIN}, "-9223372036854775808"},
      {"%x", {255}, "FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {int64_t(-1)}, "FFFFFFFFFFFFFFFF"},
      {"%4.4x", {0xAB}, "00AB"},
      {"%-5d|", {42}, "42   |"},
      {"%5d|", {-42}, "  -42|"},
      {"%*d", {4, 7}, "   7"},
      {"%-*.*d|", {6, 3, 7}, "007   |"},
      {"%d%%", {50}, "50%"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Format(C.Fmt, C.Args), C.Expected) << C.Fmt;
}

TEST(Format, StringsCharsAndPointers) {
  EXPECT_EQ(Format("%s-%s", std::string("ab"), 'c'), "ab-c");
  EXPECT_EQ(Format("[%5s][%-5s]", "ab", "cd"), "[   ab][cd   ]");
  EXPECT_EQ(Format("%.2s", "abcdef"), "ab");
  // Widths and precisions count characters, not bytes.
  EXPECT_EQ(Format("[%4s]", "ä"), "[   ä]");
  EXPECT_EQ(Format("%.2s", "äöü"), "äö");
  // A pointer is written as 16 hex digits with leading zeros.
  EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0x1F)), "000000000000001F");
}

TEST(Format, FloatsHonourDecimalSeparator) {
  SeparatorGuard Guard;
  // Without a precision "%f" gives two decimals. In "%e" the precision counts all significant
  // digits, so 3 turns -12345 into -1.23E+004. A value that rounds to zero loses its sign, and
  // "%m" puts negative amounts in brackets.
  const std::vector<FormatCase> Cases = {
      {"%.1f", {2.25}, "2.3"},  // halves of the decimal digits round away from zero
      {"%.1f", {-2.25}, "-2.3"},
      {"%.1f", {0.04}, "0.0"},
      {"%.1f", {-0.04}, "0.0"},
      {"%f", {1.0 / 3}, "0.33"},
      {"%.0f", {0.5}, "1"},
      {"%5.0f", {2.5}, "    3"},
      {"%4.2f", {3.14159}, "3.14"},
      {"%.1f", {999.96}, "1000.0"},
      {"%e", {1.0}, "1.00000000000000E+000"},
      {"%.3e", {-12345.0}, "-1.23E+004"},
      {"%g", {0.5}, "0.5"},
      {"%g", {1e20}, "1E020"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%m", {-1234.5}, "($1,234.50)"},
      {"%f", {std::numeric_limits<double>::quiet_NaN()}, "NAN"},
      {"%f", {-std::numeric_limits<double>::infinity()}, "-INF"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Format(C.Fmt, C.Args), C.Expected) << C.Fmt;

  DecimalSeparator = ',';
  ThousandSeparator = '.';
  EXPECT_EQ(Format("%.1f", 2.25), "2,3");
  EXPECT_EQ(Format("%n", 1234.5), "1.234,50");
  // Default-built settings use "." even now that the global separator is ",".
  TFormatSettings Dot;
  EXPECT_EQ(Format("%.1f", {2.25}, Dot), "2.3");  // explicit settings leave the globals alone
}

TEST(Format, ErrorsRaiseConvertErrorWithTheRunTimeTexts) {
  // Returns the text of the conversion error, or a marker that matches no expected message when
  // nothing is raised.
  const auto Message = [](const std::string& Fmt, const std::vector<TVarRec>& Args) {
    try {
      Format(Fmt, Args);
    } catch (const EConvertError& E) {
      return E.Message();
    }
    return std::string("no exception");
  };
  // Argument types are not converted: an integer is refused for "%f" and a float for "%s".
  EXPECT_EQ(Message("Value %d", {"x"}), "Format 'Value %d' invalid or incompatible with argument");
  EXPECT_EQ(Message("%f", {1}), "Format '%f' invalid or incompatible with argument");
  EXPECT_EQ(Message("%s", {1.5}), "Format '%s' invalid or incompatible with argument");
  EXPECT_EQ(Message("%q", {1}), "Format '%q' invalid or incompatible with argument");
  EXPECT_EQ(Message("%d %d", {1}), "No argument for format '%d %d'");
  EXPECT_EQ(Message("100%", {}), "Format '100%' invalid or incompatible with argument");
}

TEST(Exception, CreateFmtFormatsTheMessage) {
  try {
    throw EConvertError("Cannot assign a %s to a %s", "TFoo", "TBar");
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Cannot assign a TFoo to a TBar");
    // The exception is caught as its base class, yet still reports the class that was thrown.
    EXPECT_STREQ(E.ClassName(), "EConvertError");
  }
  EInOutError IoError(5, Format(SInOutError, 5));
  EXPECT_EQ(IoError.ErrorCode, 5);
  EXPECT_EQ(IoError.Message(), "I/O error 5");
  EXPECT_THROW(Abort(), EAbort);
}

TEST(FloatToStr, GeneralFormat) {
  SeparatorGuard Guard;
  // At most 15 significant digits are kept, so 9999999999999999, which has 16, rounds up to 1E16.
  // Plain notation covers up to 15 digits before the point and goes down to 0.00001; beyond either
  // limit the exponent form is used.
  const std::vector<std::pair<long double, const char*>> Cases = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {1.5L, "1.5"},
      {-2.0L, "-2"},
      {0.1, "0.1"},
      {1.0L / 3, "0.333333333333333"},
      {123456789012345.0L, "123456789012345"},
      {1e15L, "1E15"},
      {0.00001L, "0.00001"},
      {0.000001L, "1E-6"},
      {0.0001L, "0.0001"},
      {1.5e-7L, "1.5E-7"},
      {9999999999999999.0L, "1E16"},
  };
  for (const auto& [Value, Expected] : Cases) EXPECT_EQ(FloatToStr(Value), Expected) << double(Value);
  DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.25L), "1,25");
}

TEST(FloatToStrF, FixedNumberAndExponent) {
  EXPECT_EQ(FloatToStrF(1234.5678L, ffFixed, 15, 2), "1234.57");
  EXPECT_EQ(FloatToStrF(1234.5678L, ffNumber, 15, 1), "1,234.6");
  // Here 4 is the number of significant digits and 2 the number of exponent digits: 1.235E+03.
  EXPECT_EQ(FloatToStrF(1234.5678L, ffExponent, 4, 2), "1.235E+03");
  // Three significant digits cannot show the four before the point, so the general form switches
  // to an exponent.
  EXPECT_EQ(FloatToStrF(1234.5678L, ffGeneral, 3, 0), "1.23E3");
  EXPECT_EQ(FloatToStrF(0.5L, ffCurrency, 15, 2), "$0.50");
}

TEST(FormatFloat, Pictures) {
  // A "0" always prints a digit and a "#" only where one is needed, so 0.5 is "0.50" or ".5".
  // Semicolons separate the pictures for positive, negative and zero. The zero picture is also
  // used for a value that rounds to zero: 0.2 with no decimals gives "zero". Quoted text is copied
  // without its quotes.
  const std::vector<std::tuple<const char*, long double, const char*>> Cases = {
      {"0.00", 1.005L, "1.01"},
      {"0.00", 0.5L, "0.50"},
      {"#.##", 0.5L, ".5"},
      {"0.##", 1.0L, "1"},
      {"#,##0.00", 1234567.5L, "1,234,567.50"},
      {"000", 7.0L, "007"},
      {"0", -0.4L, "0"},
      {"0;(0);zero", -5.0L, "(5)"},
      {"0;(0);zero", 0.2L, "zero"},
      {"0.00E+00", 12345.0L, "1.23E+04"},
      {"0.0E-0", 0.00125L, "1.3E-3"},
      {"'Total: '0", 42.0L, "Total: 42"},
      {"0 dB", -3.0L, "-3 dB"},
  };
  for (const auto& [Fmt, Value, Expected] : Cases) EXPECT_EQ(FormatFloat(Fmt, Value), Expected) << Fmt;
}

TEST(StrToFloat, UsesDecimalSeparator) {
  SeparatorGuard Guard;
  EXPECT_DOUBLE_EQ(double(StrToFloat(" 1.5 ")), 1.5);
  EXPECT_DOUBLE_EQ(double(StrToFloat("-2.5e3")), -2500.0);
  EXPECT_DOUBLE_EQ(double(StrToFloat(".5")), 0.5);
  // Blanks around a number are accepted, but an empty text, a missing exponent, trailing
  // characters and a value beyond the range raise.
  for (const char* Bad : {"", " ", "1,5", "1.5x", "e5", "1e", "1.2.3", "--1", "1e99999"})
    EXPECT_THROW(StrToFloat(Bad), EConvertError) << Bad;
  try {
    StrToFloat("abc");
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "'abc' is not a valid floating point value");
  }
  DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(double(StrToFloat("1,5")), 1.5);
  // Only the current separator counts, so once it is "," the text with a point is refused.
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  EXPECT_DOUBLE_EQ(double(StrToFloatDef("x", 7)), 7.0);
}

TEST(IntegerText, ConversionsAsTheRunTimeDoes) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(uint32_t(4000000000u)), "4000000000");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum and never cuts: a 32-bit -1 still gives all eight digits.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t(-1), 2), "FFFFFFFFFFFFFFFF");

  // "$", "0x" and "x" introduce hex. Hex digits may fill all 32 bits, so $FFFFFFFF is -1, while a
  // decimal text must fit the signed range.
  const std::vector<std::pair<const char*, int32_t>> Good = {
      {"12", 12},
      {"  -7", -7},
      {"+3", 3},
      {"$FF", 255},
      {"0x10", 16},
      {"x1f", 31},
      {"$FFFFFFFF", -1},
      {"-$10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& [Text, Value] : Good) EXPECT_EQ(StrToInt(Text), Value) << Text;
  // A trailing blank is refused although leading ones are accepted. $100000000 needs 33 bits and
  // does not fit.
  for (const char* Bad : {"", " ", "12 ", "1.5", "2147483648", "-2147483649", "$", "$100000000", "abc", "--1"}) {
    int32_t Value = 99;
    EXPECT_FALSE(TryStrToInt(Bad, Value)) << Bad;
    EXPECT_EQ(StrToIntDef(Bad, -3), -3) << Bad;
  }
  try {
    StrToInt("12a");
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "'12a' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 5), 5);
}

TEST(Rounding, HalvesToEvenAndTruncation) {
  // A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Other values go to the
  // nearest: -0.6 gives -1.
  const std::vector<std::pair<long double, int64_t>> RoundCases = {{2.5L, 2}, {-2.5L, -2}, {3.5L, 4},    {-3.5L, -4},
                                                                   {0.5L, 0}, {1.5L, 2},   {2.4999L, 2}, {-0.6L, -1}};
  for (const auto& [X, Expected] : RoundCases) EXPECT_EQ(Round(X), Expected) << double(X);
  EXPECT_EQ(Trunc(-2.7L), -2);
  EXPECT_EQ(Trunc(2.7L), 2);
  EXPECT_DOUBLE_EQ(double(Int(-2.7L)), -2.0);
  // The fraction keeps the sign of the number.
  EXPECT_NEAR(double(Frac(-2.75L)), -0.75, 1e-15);
  // A result that no 64-bit integer can hold raises, and so does NaN.
  EXPECT_THROW(Round(1e30L), EInvalidOp);
  EXPECT_THROW(Trunc(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
}

TEST(Random, SeededGeneratorIsRepeatableAndInRange) {
  RandSeed = 12345;
  std::vector<int32_t> First;
  for (int I = 0; I < 100; ++I) First.push_back(Random(10));
  // Setting the same seed again must replay the same hundred numbers.
  RandSeed = 12345;
  for (int I = 0; I < 100; ++I) EXPECT_EQ(Random(10), First[size_t(I)]);
  for (int32_t V : First) EXPECT_TRUE(V >= 0 && V < 10);
  // The generator's recurrence: seed * 0x08088405 + 1, result from the high word.
  RandSeed = 0;
  EXPECT_EQ(Random(1000), 0);  // seed 1: 1 * 1000 >> 32
  EXPECT_EQ(RandSeed.load(), 1);
  EXPECT_EQ(Random(0), 0);
  const double F = Random();
  EXPECT_TRUE(F >= 0.0 && F < 1.0);
}

}  // namespace

#include "win/WinMath.h"

namespace {

// The product must be formed in more than 32 bits: INT32_MAX * INT32_MAX / INT32_MAX is a valid
// INT32_MAX. 3 / 2 rounds to 2 and -3 / 2 to -2, while 176400 / 1000 gives 176. A zero divisor or
// a result that does not fit gives -1, which is also the proper result of -1 * 1 / 2, so -1 alone
// does not prove a failure.
TEST(MulDiv, HalvesAwayFromZeroAndMinusOneOnFailure) {
  struct Case {
    int32_t A, B, C, Expected;
  };
  // clang-format off
  const std::vector<Case> Cases = {
      {1, 1, 2, 1},     {3, 1, 2, 2},    {5, 1, 2, 3},      {-1, 1, 2, -1},   {-3, 1, 2, -2},
      {3, -1, 2, -2},   {-3, -1, -2, -2}, {3, 1, -2, -2},   {1, 1, 3, 0},     {2, 1, 3, 1},
      {176400, 1, 1000, 176}, {16384, 8192, 16384, 8192},   {0, 5, 7, 0},
      {5, 1, 0, -1},    {0, 0, 0, -1},   {INT32_MAX, INT32_MAX, 1, -1},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},  {INT32_MIN, 1, 1, INT32_MIN},
      {INT32_MIN, -1, 1, -1},  // 2^31 does not fit
  };
  // clang-format on
  for (const auto& C : Cases) EXPECT_EQ(MulDiv(C.A, C.B, C.C), C.Expected) << C.A << " * " << C.B << " / " << C.C;
}

}  // namespace
