#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rtl/SysUtils.h"

namespace {

// Each call advances the shared seed exactly once, whichever thread makes it.
TEST(SharedState, RandomLosesNoSeedStepAcrossThreads) {
  constexpr int KThreads = 4, KCalls = 5000;
  RandSeed = 777;
  int32_t Expected = 777;
  for (int I = 0; I < KThreads * KCalls; ++I) Expected = int32_t(uint32_t(Expected) * 0x08088405u + 1u);
  RandSeed = 777;
  std::vector<std::thread> Threads;
  for (int T = 0; T < KThreads; ++T)
    Threads.emplace_back([] {
      for (int I = 0; I < KCalls; ++I) Random(100);
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(RandSeed.load(), Expected);
}

// A thread that switches the decimal separator for its own call never tears another
// thread's formatting: every text has one of the two separators.
TEST(SharedState, FormatWhileAnotherThreadSwitchesTheSeparator) {
  const char Saved = DecimalSeparator;
  std::atomic<bool> Stop{false};
  std::thread Switcher([&] {
    while (!Stop) {
      DecimalSeparator = ',';
      DecimalSeparator = '.';
    }
  });
  for (int I = 0; I < 20000; ++I) {
    const std::string Text = Format("%.1f", 1.5);
    ASSERT_TRUE(Text == "1.5" || Text == "1,5") << Text;
  }
  Stop = true;
  Switcher.join();
  DecimalSeparator = Saved;
}

}  // namespace
