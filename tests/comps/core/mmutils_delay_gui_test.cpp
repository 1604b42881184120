// DelayMs with message handling inside Qt's loop (offscreen): the presentation's queued
// calls run while it waits, on virtual time.
#include <gtest/gtest.h>

#include "core/MMUtils.h"
#include "platform/vcl/VclTestSupport.h"
#include "platform/win/kernel_support.h"

namespace {

TEST(DelayMsQt, AQueuedCallRunsWhileItWaitsAndTheDelayKeepsItsLength) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt"));
  TWatchdog watchdog;
  TVirtualClock clock;
  int64_t ranAt = -1, t0 = ClockNow();
  mmpresent::Presentation().Post([&] { ranAt = ClockNow() - t0; });
  DelayMs(300, true);
  EXPECT_EQ(ranAt, 0);
  EXPECT_EQ(ClockNow() - t0, 300 * int64_t(1000000));
}

}  // namespace
