// Dates and times in their fixed text forms.
#include <gtest/gtest.h>

#include <cmath>

#include "base/Clock.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

namespace {

TEST(Dates, EncodeDecodeAndTexts) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // Whole days are counted from 1899-12-30 and the fraction is the time of day, so a date and a
  // time are joined by adding them: 12:30:05 is 45005 of 86400 seconds, about 0.5209.
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  TDateTime t = EncodeDate(2024, 2, 29) + EncodeTime(12, 30, 5, 0);
  EXPECT_EQ(DateToStr(t), "2024-02-29");
  EXPECT_EQ(TimeToStr(t), "12:30:05");
  EXPECT_EQ(DateTimeToStr(t), "2024-02-29 12:30:05");
  uint16_t y, m, d, h, n, s, ms;
  DecodeDate(t, y, m, d);
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, ms}), std::vector<int>({2024, 2, 29, 12, 30, 5, 0}));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

TEST(Dates, ATestFixesTheTimeOfDayThatThenRunsOnThePlatformClock) {
  TVirtualClock Clock;
  SetNowForTesting(EncodeDate(2024, 3, 1) + EncodeTime(23, 59, 58, 500));
  // The text drops the half second instead of rounding it up to 59.
  EXPECT_EQ(DateTimeToStr(Now()), "2024-03-01 23:59:58");
  // 23:59:58.500 plus 1500 ms is exactly midnight, so the date rolls over and no milliseconds
  // remain.
  Clock.Advance(1500);
  EXPECT_EQ(DateTimeToStr(Now()), "2024-03-02 00:00:00");
  uint16_t H, M, S, Ms;
  DecodeTime(Time(), H, M, S, Ms);
  EXPECT_EQ(Ms, 0);
  EXPECT_EQ(DateToStr(Date()), "2024-03-02");
  // A negative value ends the fixed time.
  SetNowForTesting(-1);
  EXPECT_GT(Now(), EncodeDate(2024, 1, 1));  // the system's clock again
}

TEST(Dates, ParsingTheWrittenForms) {
  struct {
    const char* Text;
    bool Ok;
    double Value;
  } cases[] = {
      {"2024-02-29 12:30:05", true, EncodeDate(2024, 2, 29) + EncodeTime(12, 30, 5, 0)},
      {"2024-02-29", true, EncodeDate(2024, 2, 29)},
      {"23:59:59", true, EncodeTime(23, 59, 59, 0)},
      {"00:00", true, 0},
      {" 07:05:01 ", true, EncodeTime(7, 5, 1, 0)},
      {"24:00:00", false, 0},
      {"2024-13-01 00:00:00", false, 0},
      {"12:30:05 junk", false, 0},
      {"", false, 0},
      {"garbage", false, 0},
  };
  for (auto& c : cases) {
    TDateTime value = -1;
    EXPECT_EQ(TryStrToDateTime(c.Text, value), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_NEAR(value, c.Value, 1e-9) << c.Text;
    }
  }
  EXPECT_NEAR(StrToTime("12:30:05"), EncodeTime(12, 30, 5, 0), 1e-9);
  // StrToTime takes a time alone; a text with a date in front is refused.
  EXPECT_THROW(StrToTime("2024-01-01 12:00:00"), EConvertError);
}

TEST(FileText, IsUtf8OnlyWhenValid) {
  EXPECT_TRUE(IsValidUtf8("Grüße"));
  // FC and DF are "ü" and "ß" in Latin-1 but no valid UTF-8. The literal is split because the "e"
  // would otherwise be read as another hex digit of \xDF.
  EXPECT_FALSE(
      IsValidUtf8("Gr\xFC\xDF"
                  "e"));
  EXPECT_EQ(DecodeFileText("Gr\xFC\xDF"
                           "e"),
            "Grüße");
  // A leading UTF-8 byte order mark is dropped from the text.
  EXPECT_EQ(DecodeFileText("\xEF\xBB\xBFok"), "ok");
  // C3 alone is an unfinished UTF-8 sequence, so it is read as a single-byte character.
  EXPECT_EQ(DecodeFileText("\xC3"), "Ã");
}

}  // namespace
