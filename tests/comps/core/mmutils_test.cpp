/*
 * Pins the exact results of the helpers that work on plain values: time, size and version texts,
 * decibel and pan arithmetic, ranges, memory blocks and paths. Most checks are tables or single
 * calls with fixed expected values, chosen at the edges where a unit, a sign or a rounding
 * changes. The size test also switches the global DecimalSeparator and restores it at its end.
 */
#include "core/MMUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rtl/SysUtils.h"

namespace {

TEST(MMUtilsText, TimeTexts) {
  struct Case {
    int64_t Ms;
    bool WithMs;
    const char* Text32;
    const char* Text64;
  };
  // 90061001 ms is one day, one hour, one minute, one second and one millisecond, so each field
  // shows 1, or 25 hours where days are not split off. Hours appear only from 3600000 on, and
  // minutes in front are not padded. For -1500 the second keeps its sign inside the padded field.
  const Case Cases[] = {
      {0, false, "0:00", "0:00"},
      {3599999, false, "59:59", "59:59"},
      {3599999, true, "59:59.999", "59:59.999"},
      {3600000, false, "1:00:00", "1:00:00"},
      {3600000, true, "1:00:00.000", "1:00:00.000"},
      {61500, true, "1:01.500", "1:01.500"},
      {-1500, false, "0:-01", "0:-01"},
      {86399999, false, "23:59:59", "23:59:59"},
      // Hours are not wrapped into days in the 32-bit form; the 64-bit form adds days.
      {90061001, false, "25:01:01", "1:01:01:01"},
      {90061001, true, "25:01:01.001", "1:01:01:01.001"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Ms << (C.WithMs ? " with ms" : ""));
    EXPECT_EQ(MsToTimeStr(int32_t(C.Ms), C.WithMs), C.Text32);
    EXPECT_EQ(MsToTimeStr64(C.WithMs, C.Ms), C.Text64);
  }
  EXPECT_EQ(MsToTimeStrMs(61500), "1:01.500");
  // 2^33 ms no longer fits 32 bits: 8589934592 is 99 days, 10 hours, 5 minutes and 34.592 seconds.
  EXPECT_EQ(MsToTimeStr64(true, int64_t(1) << 33), "99:10:05:34.592");

  uint16_t H = 1, M = 1, S = 1, Ms = 1;
  DecodeMs(90061001, H, M, S, Ms);
  EXPECT_EQ((std::vector<int>{H, M, S, Ms}), (std::vector<int>{25, 1, 1, 1}));
  // The fields still hold 25, 1, 1, 1 here, so the zeros show that a negative time overwrites them
  // all.
  DecodeMs(-5, H, M, S, Ms);
  EXPECT_EQ((std::vector<int>{H, M, S, Ms}), (std::vector<int>{0, 0, 0, 0}));
}

TEST(MMUtilsText, SizeTextsKeepTheirPointWhateverTheSeparator) {
  struct Case {
    int64_t Bytes;
    const char* Text;
  };
  // Kb gives way to Mb at 1000 * 1024 bytes, so 1024000 is 0.98 Mb and shows as 1.0. Mb gives way
  // to Gb only at 2^30, which lets 1024.0 Mb appear one byte earlier. There is no unit above Gb.
  const Case Cases[] = {
      {0, "0.0 Kb"},
      {1023999, "1000.0 Kb"},
      {1024000, "1.0 Mb"},
      {(int64_t(1) << 30) - 1, "1024.0 Mb"},
      {int64_t(1) << 30, "1.0 Gb"},
      {int64_t(5) << 40, "5120.0 Gb"},
  };
  const char Saved = DecimalSeparator;
  // With a comma as the global separator the size texts must still show a point, and the global
  // must be unchanged afterwards.
  DecimalSeparator = ',';
  for (const Case& C : Cases) EXPECT_EQ(SizeToStr(C.Bytes), C.Text) << C.Bytes;
  EXPECT_EQ(DecimalSeparator, ',');
  // Point, semicolon and comma all become the current separator, so a list separated by semicolons
  // does not survive this call.
  EXPECT_EQ(FixDecimalSeparator("1.5;2,5"), "1,5,2,5");
  EXPECT_DOUBLE_EQ(double(StrToFloatSep("1.5", ',')), 1.5);
  EXPECT_DOUBLE_EQ(double(StrToFloatSep("2,25", ',')), 2.25);
  DecimalSeparator = '.';
  EXPECT_DOUBLE_EQ(double(StrToFloatSep("2,25", '.')), 2.25);
  EXPECT_THROW(StrToFloatSep("x", '.'), EConvertError);
  DecimalSeparator = Saved;
}

TEST(MMUtilsText, VersionNumbers) {
  // The digits of all parts are joined without padding: 4, 00 and 950 give 400950. Numbers compare
  // sensibly only between versions whose parts have the same widths.
  EXPECT_EQ(VersionToNumber("4.00.950"), 400950);
  // The text in parentheses adds nothing, and the result is above 2^32, so it needs 64 bits.
  EXPECT_EQ(VersionToNumber("5.1.2600.2180 (xpsp.040803-2158)"), 5126002180);
  EXPECT_EQ(VersionToNumber("1.2 b"), 120);  // a letter counts as the digit 0
  EXPECT_EQ(VersionToNumber(""), 0);
}

TEST(MMUtilsNumbers, DecibelsAndPan) {
  const struct {
    double dB;
    int32_t Gain;
  } Levels[] = {{6, 32690}, {3, 23143}, {0, 16384}, {-3, 11599}, {-6, 8211}, {-9, 5813}, {-12, 4115}};
  // The gain is 10^(dB/20): at 6 dB, 16384 * 1.99526 is 32690.4, which gives 32690.
  for (const auto& L : Levels) EXPECT_EQ(ScaleByDB(16384, L.dB), L.Gain) << L.dB;
  EXPECT_NEAR(DBToGain(-6), 0.501187, 1e-6);
  EXPECT_NEAR(ValueToDB(16384, 32768), -6.0206, 1e-4);
  // Zero has no logarithm, so silence gets the fixed floor of -110 dB.
  EXPECT_EQ(ValueToDB(0, 32768), -110.0f);
  // The sign of a sample is ignored: a negative peak at full scale is 0 dB.
  EXPECT_NEAR(ValueToDB(-32768, 32768), 0, 1e-6);
  EXPECT_NEAR(ValueToDB(2, 0), 6.0206, 1e-4);  // full scale counts at least 1

  int32_t Left = 0, Right = 0;
  // Pan runs from -16384, left only, to 16384. It lowers the far side and leaves the near one: at
  // 8192 the left keeps (16384 - 8192) / 16384, which is half.
  PanToVolumes(16384, 16384, -16384, Left, Right);
  EXPECT_EQ(Left, 16384);
  EXPECT_EQ(Right, 0);
  PanToVolumes(16384, 16384, 8192, Left, Right);
  EXPECT_EQ(Left, 8192);
  EXPECT_EQ(Right, 16384);
  PanToVolumes(16384, 3, -8192, Left, Right);
  EXPECT_EQ(Left, 3);
  EXPECT_EQ(Right, 2);  // 1.5 rounded away from zero

  EXPECT_EQ(MulDivMax(3, 5, 4), 4);
  EXPECT_EQ(MulDivMax(3, 1, 4), 1);
  EXPECT_EQ(SignLong(-7), -1);
  EXPECT_EQ(SignLong(0), 0);
  EXPECT_EQ(SignLong(7), 1);

  LARGE_INTEGER Shifted{};
  // The low word comes before the high one. Shifting 0x1F0000001 by 4 carries the top bits of the
  // low word into the high word.
  ShiftLeft64(4, Shifted, 0xF0000001u, 0x1);
  EXPECT_EQ(uint64_t(Shifted.QuadPart), 0x1F00000010ull);
  ShiftLeft64(36, Shifted, 1, 0);  // count mod 32
  EXPECT_EQ(Shifted.QuadPart, 16);
}

TEST(MMUtilsProcs, RangeHelpers) {
  // LimitLong expects the lower bound first. With the bounds reversed, 5 lies below the "lower" 10
  // and comes back as 10; the Either form accepts both orders.
  EXPECT_EQ(LimitLong(5, 10, 0), 10);
  EXPECT_EQ(LimitLongEither(5, 10, 0), 5);
  EXPECT_EQ(LimitLongEither(-5, 10, 0), 0);
  EXPECT_EQ(LimitLongEither(15, 0, 10), 10);
  EXPECT_TRUE(InRangeLong(10, 0, 10));
  EXPECT_FALSE(InRangeLong(5, 10, 0));
  EXPECT_TRUE(InRangeLongEither(5, 10, 0));
  EXPECT_TRUE(InRangeLongEither(0, 10, 0));
  EXPECT_EQ(MinLong(-1, 2), -1);
  EXPECT_EQ(MaxLong(-1, 2), 2);
  int32_t A = 1, B = 2;
  SwapLong(A, B);
  AddLong(A, 40);
  EXPECT_EQ(A, 42);
  EXPECT_EQ(B, 1);
}

TEST(MMUtilsProcs, MemoryHelpers) {
  uint8_t Buffer[11];
  std::memset(Buffer, 0xEE, sizeof Buffer);
  // The length is in bytes, not longs. Ten bytes take two whole longs, and the remaining two get
  // the lowest byte, 0x11, not the start of the pattern. The eleventh byte guards against writing
  // too far.
  FillLongs(Buffer, 10, 0x44332211u);
  const uint8_t Longs[] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x11, 0xEE};
  EXPECT_EQ(std::memcmp(Buffer, Longs, sizeof Buffer), 0);
  // Negative lengths and a null target must leave everything untouched.
  FillLongs(Buffer, -4, 0);
  FillBytes(Buffer, -1, 0);
  FillBytes(nullptr, 4, 0);
  EXPECT_EQ(std::memcmp(Buffer, Longs, sizeof Buffer), 0);
  FillBytes(Buffer + 8, 3, 7);
  EXPECT_EQ(Buffer[10], 7);

  char Text[] = "abcdefgh";
  // The source comes first, unlike memcpy. The ranges overlap, so a plain forward copy would read
  // bytes it had already overwritten.
  MoveBytes(Text, Text + 2, 5);  // destination above the source
  EXPECT_STREQ(Text, "ababcdeh");
  MoveBytes(Text + 2, Text, 5);
  EXPECT_STREQ(Text, "abcdedeh");
  MoveBytes(Text, Text + 1, 0);
  EXPECT_STREQ(Text, "abcdedeh");
  EXPECT_TRUE(EqualBytes("abcx", "abcy", 3));
  EXPECT_FALSE(EqualBytes("abcx", "abcy", 4));
}

TEST(MMUtilsFiles, PathTexts) {
  EXPECT_EQ(SetTrailingBackslash("/data/", 1), "/data/");
  EXPECT_EQ(SetTrailingBackslash("/data/", 0), "/data");
  EXPECT_EQ(SetTrailingBackslash("/data", 1), "/data/");
  EXPECT_EQ(SetTrailingBackslash("/data", 0), "/data");
  // An empty path stays empty; adding a separator would turn it into the root folder.
  EXPECT_EQ(SetTrailingBackslash("", 1), "");

  struct Case {
    const char* Path;
    const char* Valid;
  };
  // Forbidden characters become underscores in folders and name alike. Dots are replaced only in
  // the name, except the one before the extension and a leading one, so "/m.d" and ".hidden" stay.
  const Case Names[] = {
      {"/a<b>.c/x?.mp3", "/a_b_.c/x_.mp3"},
      {"a.b.wav", "a_b.wav"},
      {"/m/Artist: \"Title\" *|,\\.mp3", "/m/Artist_ _Title_ ____.mp3"},
      {"/m.d/noext", "/m.d/noext"},
      {"/m/.hidden", "/m/.hidden"},
      {"/m/Grüße.v1.ogg", "/m/Grüße_v1.ogg"},
  };
  for (const Case& C : Names) EXPECT_EQ(MakeValidFileName(C.Path), C.Valid) << C.Path;

  EXPECT_EQ(PathLevels(0, "/home/user/x.wav"), "/");
  EXPECT_EQ(PathLevels(1, "/home/user/x.wav"), "/home/");
  EXPECT_EQ(PathLevels(2, "/home/user/x.wav"), "/home/user/");
  // The path has just two folders, so asking for three levels gives an empty text rather than the
  // longest one.
  EXPECT_EQ(PathLevels(3, "/home/user/x.wav"), "");
}

}  // namespace
