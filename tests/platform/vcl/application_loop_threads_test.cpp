// The application loop on the headless presentation, on virtual time.
#include "LoopSupport.h"

namespace {

TEST(ApplicationLoopHeadless, WindowAndMultimediaTimersOnVirtualTime) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  TWatchdog watchdog;
  TVirtualClock clock;
  auto ticks = looptest::RunTimers();
  EXPECT_EQ(ticks, looptest::ExpectedTimers()) << looptest::Describe(ticks);
}

}  // namespace
