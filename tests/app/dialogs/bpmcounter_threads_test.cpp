// The tempo counter's manual timer on its own thread while the main thread taps: the
// sequence ends by the timer after the pause, the caption comes back on the main thread,
// and the tempo shown stays.
#include <gtest/gtest.h>

#include "BPMHostDouble.h"
#include "DialogTestSupport.h"
#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "titles/Localize.h"

namespace {

using dialogtest::TBPMHostDouble;

class BPMCounterTimerThread : public dialogtest::DialogTest {};

TEST_F(BPMCounterTimerThread, ThePauseEndsTheTapsFromTheTimerThread) {
  TVirtualClock Clock;
  AppSettings.BPMAuto = false;
  TBPMHostDouble Host;
  auto* W = new TBPMCounter(nullptr, &Host);
  W->Show();
  auto Wait = [](uint32_t Ms) {
    const int64_t End = ClockNow() + int64_t(Ms) * 1000000;
    while (ClockNow() < End) {
      Application->ProcessMessages();
      Sleep(10);
    }
  };
  for (int32_t I = 0; I < 4; ++I) {
    W->btnTriggerMouseDown(W->btnTrigger, mbLeft, TShiftState(), 1, 1);
    W->btnTriggerMouseUp(W->btnTrigger, mbLeft, TShiftState(), 1, 1);
    Wait(500);
  }
  EXPECT_NE(W->btnTrigger->Caption(), LoadLangStr(5000));
  Wait(2600);
  EXPECT_EQ(W->btnTrigger->Caption(), LoadLangStr(5000));
  EXPECT_NEAR(W->ShownBPM(), 120, 2);
  W->Free();
}

}  // namespace
