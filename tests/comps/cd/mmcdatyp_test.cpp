// MSF times: conversions both ways, the carried frame, the 8-bit minute.
#include <gtest/gtest.h>

#include "cd/MMCDATyp.h"

// Times packed as minute, second and frame are converted to frames, seconds and milliseconds and
// back, with 75 frames to the second. The table holds the roundings and limits, such as 300
// minutes, which wrap to 300 - 256 = 44. The loop then compares each millisecond of three seconds
// with a separately computed frame count.
TEST(MMCDATyp, ConversionsFollowTheTable) {
  struct TRow {
    const char* Name;
    uint32_t Got;
    uint32_t Expected;
  } rows[] = {
      {"2:00:00 in frames", MSFToFrames(MakeMSF(2, 0, 0)), 9000},
      {"150 frames", FramesToMSF(150), MakeMSF(0, 2, 0)},
      {"1:02:03 in frames", MSFToFrames(MakeMSF(1, 2, 3)), 4653},
      {"seconds of 3:07:74", MSFToSeconds(MakeMSF(3, 7, 74)), 187},
      {"ms of 0:01:74", MSFToMs(MakeMSF(0, 1, 74)), 1987},
      {"ms of 0:00:01", MSFToMs(MakeMSF(0, 0, 1)), 13},
      {"0 ms", MsToMSF(0), MakeMSF(0, 0, 0)},
      {"993 ms", MsToMSF(993), MakeMSF(0, 0, 74)},
      {"999 ms carries into the second", MsToMSF(999), MakeMSF(0, 1, 0)},
      {"59 999 ms carries into the minute", MsToMSF(59999), MakeMSF(1, 0, 0)},
      {"20 ms: 1.5 frames round up", MsToMSF(20), MakeMSF(0, 0, 2)},
      {"300 minutes wrap in 8 bits", FramesToMSF(300 * 4500), MakeMSF(uint8_t(300), 0, 0)},
  };
  for (const TRow& row : rows) EXPECT_EQ(row.Got, row.Expected) << row.Name;
  // The carry keeps the frame count of every time.
  for (uint32_t ms = 0; ms < 3000; ++ms) {
    uint32_t msf = MsToMSF(ms);
    ASSERT_LE(MSFFrame(msf), 74u) << ms;
    // At 999 ms the formula gives 999 * 0.075 + 0.5 = 75.4, so 75 frames, which must come back as
    // second 1, frame 0.
    ASSERT_EQ(MSFToFrames(msf), uint32_t((ms / 1000) * 75 + uint32_t((ms % 1000) * 0.075 + 0.5))) << ms;
  }
  uint8_t m = 0, s = 0, f = 0;
  // 4653 = 1 * 4500 + 2 * 75 + 3.
  FramesToMSFParts(4653, &m, &s, &f);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(f, 3);
  EXPECT_STREQ(CDDeviceTypeNames[dtAUTO], "AutoDetect");
  EXPECT_STREQ(CDDeviceTypeNames[dtYAMAHA], "YAMAHA");
}
